/*
 * Checks that GetVersionText shows major.release, and that the four numbers from GetVersionNumbers
 * match the build's SNIPVAULT_TEST_VERSION string.
 */
#include "service/pGlobal.h"

#include <gtest/gtest.h>

using namespace snipvault;

TEST(Version, TextShowsMajorAndReleaseOfTheBuildVersion)
{
    int32_t major = -1, minor = -1, release = -1, build = -1;
    GetVersionNumbers(major, minor, release, build);
    EXPECT_EQ(QStringLiteral("%1.%2").arg(major).arg(release), GetVersionText());
    EXPECT_EQ(QString::fromLatin1(SNIPVAULT_TEST_VERSION),
        QStringLiteral("%1.%2.%3.%4").arg(major).arg(minor).arg(release).arg(build));
}
