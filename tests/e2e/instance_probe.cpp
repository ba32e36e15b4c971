// A launcher window's start as far as the single-instance check goes, as a program of its own:
// prints "first", "handed" or "alone" for SingleInstance::start on the base folder given, and
// as the first prints "show requested" for each later start that asks, until it is killed.
#include <QCoreApplication>

#include <cstdio>

#include "os/single_instance.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) return 2;
    SingleInstance instance(argv[1]);
    const SingleInstance::Start start = instance.start(std::chrono::seconds(2));
    if (start == SingleInstance::Start::Handed) {
        std::puts("handed");
        return 0;
    }
    std::puts(start == SingleInstance::Start::First ? "first" : "alone");
    std::fflush(stdout);
    QObject::connect(&instance, &SingleInstance::showRequested, [] {
        std::puts("show requested");
        std::fflush(stdout);
    });
    return QCoreApplication::exec();
}
