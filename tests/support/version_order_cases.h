#pragma once

#include <ostream>
#include <string>
#include <vector>

// How two version texts order, as compareVersions must answer (and -expected with the two
// swapped). The launcher's own test reads every case; the server's test publishes the pairs
// of different versions it can name as folders and expects the higher one as the latest.
struct VersionOrderCase {
    std::string name;
    std::string a;
    std::string b;
    int expected;
};

inline void PrintTo(const VersionOrderCase& c, std::ostream* out) {
    *out << '"' << c.a << "\" against \"" << c.b << '"';
}

inline const std::vector<VersionOrderCase>& versionOrderCases() {
    static const std::vector<VersionOrderCase> cases = {
        // Dotted integers: a leading "v", blanks, missing pieces count as 0.
        {"LeadingVAndMissingPiece", "v1.2", "1.2.0", 0},
        {"CapitalVAndBlanks", " V2 ", "2", 0},
        {"TrailingZeros", "1.0", "1.0.0.0", 0},
        {"TenAboveNine", "1.10", "1.9", 1},
        {"MajorAboveMinors", "2.0", "1.99.99", 1},
        {"PatchBelow", "1.2.3", "1.2.4", -1},
        {"BlanksInsidePieces", "1. 2 .3", "1.2.3", 0},
        {"LeadingZeros", "01.002", "1.2", 0},
        {"MorePiecesAbove", "1.0.0.1", "1.0.0", 1},
        // Signs and hexadecimal pieces.
        {"NegativePiece", "1.-1", "1.0", -1},
        {"PlusSignedPiece", "1.+5", "1.5", 0},
        {"HexPiece", "0x10", "16", 0},
        {"HexPieceUpperCase", "1.0XfF", "1.255", 0},
        {"NegativeHex", "-0x10", "-16", 0},
        {"HexThenDecimal", "0x1f.1", "31.2", -1},
        // The 64-bit range, both ends.
        {"LargestPiece", "9223372036854775807", "9223372036854775806", 1},
        {"SmallestPiece", "-9223372036854775808", "-9223372036854775807", -1},
        {"LargestPieceInHex", "0x7fffffffffffffff", "9223372036854775807", 0},
        // Pre-releases order below their release, and by their own numbers.
        {"ReleaseCandidateBelowRelease", "1.3.0-rc1", "1.3.0", -1},
        {"HotfixOfAnOlderMinor", "1.9.0-hotfix", "1.10.0", -1},
        {"PreReleaseAboveOlderRelease", "1.3.0-rc1", "1.2.9", 1},
        {"BetaBelowRelease", "1.2.3", "1.2.3-beta", 1},
        {"NumericPreRelease", "1.2-3", "1.2", -1},
        {"PreReleaseWithMissingPiece", "1.0-rc.1", "1.0.0-rc.1", 0},
        {"PreReleaseCaseIgnored", "1.0-RC", "1.0-rc", 0},
        {"PreReleaseAfterV", "v2.0.0-beta.2", "2.0.0-beta.11", -1},
        // The chain of precedence that semantic versioning gives as its example.
        {"AlphaBelowAlpha1", "1.0.0-alpha", "1.0.0-alpha.1", -1},
        {"NumericBelowAlphanumeric", "1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
        {"AlphaBetaBelowBeta", "1.0.0-alpha.beta", "1.0.0-beta", -1},
        {"BetaBelowBeta2", "1.0.0-beta", "1.0.0-beta.2", -1},
        {"Beta2BelowBeta11", "1.0.0-beta.2", "1.0.0-beta.11", -1},
        {"Beta11BelowRc1", "1.0.0-beta.11", "1.0.0-rc.1", -1},
        {"Rc1BelowRelease", "1.0.0-rc.1", "1.0.0", -1},
        // Numeric identifiers by value, of any length; alphanumeric ones in ASCII order.
        {"NumericIdentifiersByValue", "1.0.0-10", "1.0.0-9", 1},
        {"NumericIdentifierLeadingZeros", "1.0.0-007", "1.0.0-7", 0},
        {"HugeNumericIdentifiers", "1.0-99999999999999999999", "1.0-100000000000000000000", -1},
        {"HyphenMakesAnIdentifierAlphanumeric", "1.0.0-1-1", "1.0.0-2", 1},
        {"AlphanumericInAsciiOrder", "1.0.0-x-1", "1.0.0-x0", -1},
        {"AlphanumericCaseIgnored", "1.0.0-Beta", "1.0.0-alpha", 1},
        {"IdentifierAboveItsPrefix", "1.0.0-rc-a", "1.0.0-rc.a", 1},
        // Build metadata is no part of the order.
        {"BuildMetadataIgnored", "1.0.0+build.7", "1.0.0", 0},
        {"BuildMetadataOnAPreRelease", "1.0.0-rc.1+exp.sha.5114f85", "1.0.0-rc.1", 0},
        {"BuildMetadataWithHyphens", "1.4.0+20130313144700-x", "1.4.0+other", 0},
        {"BuildMetadataDoesNotLift", "1.0.0+999", "1.0.1", -1},
        // Blank texts order below every version, texts that are no version above them all.
        {"PlaceholderAboveAnyVersion", "\u2026", "1.0.0", 1},
        {"EmptyBelowAnyVersion", "1.0.0", "", 1},
        {"BothEmpty", "", "", 0},
        {"BlanksAreEmpty", "  \t", "", 0},
        {"EmptyBelowAText", "", "v", -1},
        {"OutOfRangeTextsAsText", "9223372036854775808", "10000000000000000000", 1},
        {"OutOfRangeAboveVersions", "0x8000000000000000", "99", 1},
        {"DoubleDotIsNoVersion", "1..2", "1.0.2", 1},
        {"LeadingDotIsNoVersion", ".1", "0.1", 1},
        {"TrailingDotIsNoVersion", "1.", "1.0", 1},
        {"EmptyHexIsNoVersion", "0x", "0", 1},
        {"EmptyPreReleaseIsNoVersion", "1.0-", "1.0", 1},
        {"EmptyBuildIsNoVersion", "1.0+", "1.0", 1},
        {"EmptyIdentifierIsNoVersion", "1.0-rc..1", "2.0", 1},
        {"UnderscoreIsNoIdentifier", "1.0-r_c", "1.0-rc", 1},
        {"SignAloneIsNoVersion", "+", "0", 1},
        {"DoubleVIsText", "vv1", "v1", 1},
        {"TextsLowerCased", "1.a", "1.B", -1},
        {"TextsByCharacter", "latest", "beta", 1},
    };
    return cases;
}
