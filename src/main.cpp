#include <QApplication>

#include "launcher_app.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TovikLauncherApp launcher(app);
    launcher.show();
    return QApplication::exec();
}
