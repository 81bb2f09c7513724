// The tool takes nothing on its command line: Qt must not act on options it would know.
#include "Forms.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QStringList>

namespace {

TEST(QtCommandLine, QtIsGivenTheProgramsNameAlone)
{
    char name[] = "AudioDiag";
    char reverse[] = "-reverse";
    char other[] = "--verbose";
    char* argv[] = {name, reverse, other, nullptr};
    int argc = 3;
    const TApplication application(argc, argv);
    EXPECT_EQ(QCoreApplication::arguments(), QStringList{"AudioDiag"});
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);
}

} // namespace
