// A start that fails, as a user meets it: both programs started by hand where
// emulator.json is a folder, on a real X server. A windowed program has no
// console: the sentence must come in a box, which Return dismisses, and the
// program then ends with status 1.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>

#include <filesystem>
#include <string>

#include "support/testsupport.h"
#include "ui_support.h"

#include "x_input.h"  // last: Xlib's macros clash with Qt's names

namespace fs = std::filesystem;
using uitest::wait_until;

namespace {

void shoot_screen(const std::string& name) {
    const QPixmap pm = QGuiApplication::primaryScreen()->grabWindow(0);
    const fs::path dir = testsupport::build_dir() / "ui-screenshots";
    fs::create_directories(dir);
    pm.save(QString::fromStdString((dir / name).string()), "PNG");
}

TEST(StartFailureOnScreen, EachProgramShowsItsSentenceInABoxThatReturnDismisses) {
    for (const uitest::Program& program : uitest::kPrograms) {
        SCOPED_TRACE(program.name);
        testsupport::TempDir dir;
        fs::create_directory(dir / "emulator.json");
        uitest::XInput x;
        ASSERT_TRUE(x.ok());
        ASSERT_FALSE(x.shows(program.title));
        QProcess started;
        started.setWorkingDirectory(QString::fromStdString(dir.path().string()));
        started.setProcessEnvironment(QProcessEnvironment::systemEnvironment());  // this suite's own X server
        started.start(QString::fromStdString(testsupport::binary(program.name).string()), {});
        ASSERT_TRUE(started.waitForStarted(30000));
        const bool shown = wait_until([&] { return x.shows(program.title); }, 20000);
        EXPECT_TRUE(shown);
        if (shown) {
            uitest::spin(400);  // drawn, for the picture
            shoot_screen(std::string("start-failure-") + program.name + ".png");
            // The keyboard alone: the pointer is nowhere near the box.
            x.move_to(QPoint(1, 1));
            x.type("Return");
        }
        if (!started.waitForFinished(10000)) {
            started.kill();
            started.waitForFinished(10000);
            ADD_FAILURE() << "still running after Return";
            continue;
        }
        EXPECT_EQ(started.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(started.exitCode(), 1);
        const std::string err = started.readAllStandardError().toStdString();
        EXPECT_NE(err.find(std::string(program.name) + ": Cannot open emulator.json: Is a directory\n"),
                  std::string::npos)
            << err;
        EXPECT_EQ(started.readAllStandardOutput().toStdString(), "");
    }
}

}  // namespace
