#pragma once

#include <QString>

#include <exception>

// The one plain line that tells the user what to do about an error, shown under the error's
// own text (the catalog's error view, a failed download's row); empty when there is no step
// to suggest.
//   refused (401)        "Log in to download this app"
//   no connection        "Check the server address in Settings"
//   digest mismatch      "The download was damaged or changed on the server; try again"
QString nextStepFor(const std::exception& error);
