// The services' English error texts as the German window shows them: each known form with the
// values it carries, anything else as it is; in English nothing changes.

#include <gtest/gtest.h>

#include "screens/error_translation.h"
#include "services/app_in_use.h"
#include "services/client_update_service.h"
#include "services/update_trust.h"
#include "ui/scoped_german.h"

namespace {

// The English text is a std::string, so a case can take it from the service function that makes
// it, as AppInUse, Signature and AnotherUpdate do. If the wording there changes, the translation
// no longer matches and the case fails.
struct ErrorCase {
    // Becomes the test's suffix, so it must be unique and without spaces or punctuation.
    const char* name;
    std::string english;
    QString german;
};

class ErrorTranslationTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ErrorTranslationTest, ShowsTheKnownFormsInGermanWithTheirValues) {
    const QString english = QString::fromStdString(GetParam().english);
    // Must come before ScopedGerman, which stays in force until the end of the test.
    EXPECT_EQ(translatedError(english), english);
    // Ends with the scope, so that the next case starts in English again.
    const ScopedGerman german;
    EXPECT_EQ(translatedError(english), GetParam().german);
}

// Text around a known form is kept: PlainError translates what follows "Exception: " and leaves
// the prefix alone. In NameProblem the id gets German quotation marks, while the reason in
// brackets stays English; PlainNameWithoutProblem is the same form without that reason.
// CatalogStatus likewise keeps the server's own words after the status.
INSTANTIATE_TEST_SUITE_P(
    Texts, ErrorTranslationTest,
    ::testing::Values(
        ErrorCase{"Digest", "SHA256 mismatch: expected ab12, got cd34",
                  "SHA256 stimmt nicht überein: erwartet ab12, erhalten cd34"},
        ErrorCase{"DownloadStatus", "Download failed: 404", "Download fehlgeschlagen: 404"},
        ErrorCase{"DiskSpace",
                  "Not enough disk space: 1.5 GiB needed, 200.0 MiB available on /home/u/apps.",
                  "Nicht genug Speicherplatz: 1.5 GiB benötigt, 200.0 MiB frei auf /home/u/apps."},
        ErrorCase{"AppInUse", app_in_use::closePrompt("Notes"),
                  "Schließen Sie Notes und versuchen Sie es erneut"},
        ErrorCase{"Signature", UpdateTrust::invalidMessage(), "Update-Signatur ungültig"},
        ErrorCase{"AnotherUpdate", ClientUpdateService::anotherUpdateMessage(),
                  "Es läuft bereits ein anderes Update"},
        ErrorCase{"PlainError", "Exception: SHA256 mismatch",
                  "Exception: SHA256 stimmt nicht überein"},
        ErrorCase{"NameProblem",
                  "Invalid application id \"CON\" (a name Windows reserves); cannot install.",
                  "Ungültige App-Kennung „CON“ (a name Windows reserves); Installation nicht "
                  "möglich."},
        ErrorCase{"PlainNameWithoutProblem", "Invalid application id \"a/b\"; cannot install.",
                  "Ungültige App-Kennung „a/b“; Installation nicht möglich."},
        // A value that looks like a placeholder stays as it is.
        ErrorCase{"PercentInAValue", "Close 100%2 Tool and try again",
                  "Schließen Sie 100%2 Tool und versuchen Sie es erneut"},
        ErrorCase{"CatalogStatus", "Catalog unavailable. Status: 502. Bad gateway",
                  "Katalog nicht verfügbar. Status: 502. Bad gateway"},
        // The system's and the network library's own texts are shown as they are.
        ErrorCase{"SystemText", "Could not resolve host: example.invalid",
                  "Could not resolve host: example.invalid"},
        ErrorCase{"Empty", "", ""}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

}  // namespace
