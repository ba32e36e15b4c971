#pragma once

#include <QString>

// The window's words for the services' failures. The services word their errors in English
// (tovik prints them, the log keeps them, and the next-step hints read them); the window shows
// each known one in its own language, with the values that the English text carries. A text
// of no known form (the system's and the network library's own reasons, a server's answer) is
// shown as it is.
QString translatedError(const QString& english);
