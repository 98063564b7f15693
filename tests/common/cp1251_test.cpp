/*
 * Checks the conversion between Windows-1251 bytes and QString in both directions: byte values 1
 * to 255 through a round trip, then chosen letters and signs against fixed bytes.
 */
#include "common/Cp1251.h"

#include <gtest/gtest.h>

TEST(Cp1251, EveryByteRoundTrips) {
    std::string all;
    for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
    EXPECT_EQ(dm::ToCp1251(dm::FromCp1251(all)), all);
}

TEST(Cp1251, KnownLetters) {
    EXPECT_EQ(dm::ToCp1251(QString::fromUtf8("АЯаяЁё№")), std::string("\xC0\xDF\xE0\xFF\xA8\xB8\xB9"));
    EXPECT_EQ(dm::FromCp1251("\xCA\xEE\xE4 1."), QString::fromUtf8("Код 1."));
    EXPECT_EQ(dm::ToCp1251(QString::fromUtf8("€…—")), std::string("\x88\x85\x97"));
    // A character with no place in the code page becomes one question mark.
    EXPECT_EQ(dm::ToCp1251(QString::fromUtf8("漢")), "?");
}
