// The sandbox tests' main: a Qt application for the image loader, a fresh app home.
#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

int runSandboxPeer(int argc, char** argv);

int main(int argc, char** argv)
{
    if (argc > 1 && std::string(argv[1]) == "--peer")
        return runSandboxPeer(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    QTemporaryDir home;
    qputenv("FARMLINK_HOME", home.path().toLocal8Bit());
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
