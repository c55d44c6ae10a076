// The user's settings file: what the program reads there (a regular file of a sane size,
// never a link, a FIFO, a directory or megabytes), the program itself started on each
// such file, and the file it writes being the one its documents name.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "LoadFreqLib.h"
#include "mainForm.h"
#include "private_dbus.h"
#include "process.h"
#include "settings_file.h"

namespace {

using settings_file::State;

// The same choice that the window tests below make through ChooseOutput, written by hand.
constexpr const char* kSavedNull = "[output]\nname=null\ndescription=Discards all samples\n";

// What a test puts at the settings path.
enum class Put {
    Nothing,
    SavedChoice,
    Exactly64KiB,
    OneByteMore,
    ManyKeys,
    Fifo,
    Directory,
    LinkToDevZero,
    LinkToAFile
};

// Makes `what` at `path`, its directory included.
void Make(Put what, const std::string& path) {
    // The parent is made even for Put::Nothing, so that case means a missing file in an existing
    // directory. The ASSERTs further down return from this function only; the caller goes on after
    // a failure.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    switch (what) {
        case Put::Nothing:
            break;
        case Put::SavedChoice:
            testfx::WriteFile(path, kSavedNull);
            break;
        case Put::Exactly64KiB:
        case Put::OneByteMore: {
            // Comment lines: the size alone decides.
            std::string text(settings_file::kMaxBytes + (what == Put::OneByteMore), '#');
            // Breaks the run of '#' into lines of 80 characters, newline included, by replacing
            // characters, so the total stays exactly 65536 or 65537 bytes.
            for (size_t i = 79; i < text.size(); i += 80)
                text[i] = '\n';
            testfx::WriteFile(path, text);
            break;
        }
        case Put::ManyKeys: {
            // As the file that took 6.2 s and 690 MB to start on: 51 MB, 3 million keys.
            std::string text = "[output]\n";
            // Three million lines of 17 bytes and the 9-byte header make 51,000,009 bytes, so the
            // string is not reallocated while it grows.
            text.reserve(52'000'000);
            char line[32];
            for (int i = 0; i < 3'000'000; ++i) {
                const int n = std::snprintf(line, sizeof line, "key%07d=value\n", i);
                // Passing n, which is 17 here, appends the text without the terminating zero that
                // snprintf adds.
                text.append(line, static_cast<size_t>(n));
            }
            testfx::WriteFile(path, text);
            break;
        }
        case Put::Fifo:
            // Nobody opens the other end, so a plain blocking open for reading would hang; the
            // file's type has to be found out first.
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
            break;
        case Put::Directory:
            std::filesystem::create_directory(path);
            break;
        case Put::LinkToDevZero:
            // Reading the target never reaches an end, so a reader that followed the link and read
            // to the end of the file would not finish.
            ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0);
            break;
        case Put::LinkToAFile:
            // The target is a file that would be accepted under its own name, so the refusal can
            // rest on nothing but the link.
            testfx::WriteFile(path + ".real", kSavedNull);
            ASSERT_EQ(symlink((path + ".real").c_str(), path.c_str()), 0);
            break;
    }
}

// One row serves both the direct check and the start of the whole program. A null why also means
// that the state must be usable and that nothing is said on stderr, so state and why have to be
// changed together.
struct CheckCase {
    const char* name;
    Put put;
    State state;
    const char* why;  // in the line for stderr; null where the file is used
};

const CheckCase kCheckCases[] = {
    {"nothing there", Put::Nothing, State::Absent, nullptr},
    {"the program's own file", Put::SavedChoice, State::Usable, nullptr},
    {"exactly 64 KiB", Put::Exactly64KiB, State::Usable, nullptr},
    {"a byte over 64 KiB", Put::OneByteMore, State::TooLarge, "it is larger than 64 KiB"},
    {"51 MB of keys", Put::ManyKeys, State::TooLarge, "it is larger than 64 KiB"},
    {"a FIFO", Put::Fifo, State::NotRegular, "it is not a regular file"},
    {"a directory", Put::Directory, State::NotRegular, "it is not a regular file"},
    {"a link to /dev/zero", Put::LinkToDevZero, State::SymbolicLink, "it is a symbolic link"},
    {"a link to a good file", Put::LinkToAFile, State::SymbolicLink, "it is a symbolic link"},
};

TEST(SettingsFile, OnlyARegularFileOfASaneSizeIsRead) {
    for (const CheckCase& c : kCheckCases) {
        SCOPED_TRACE(c.name);
        testfx::TempDir dir;
        const std::string path = dir / "corvane-speaker-tool/bralo.ini";
        Make(c.put, path);
        const QString qpath = QString::fromStdString(path);
        const State state = settings_file::Check(qpath);
        EXPECT_EQ(state, c.state);
        // Absent counts as usable as well: a first start has no file yet and must still be able to
        // save one.
        EXPECT_EQ(settings_file::Usable(state), c.why == nullptr);
        // The text comes without the "bralo: " prefix that the program's stderr line carries in
        // the tests below.
        const std::string problem = settings_file::Problem(qpath, state).toStdString();
        if (c.why) {
            EXPECT_EQ(problem, "not reading the settings file " + path + ": " + c.why +
                                   "; starting with the default settings, and choices made "
                                   "now are not saved");
        } else {
            EXPECT_EQ(problem, "");
        }
    }
}

TEST(SettingsFile, LivesInTheUsersConfigurationDirectory) {
    testfx::TempDir dir;
    const struct {
        const char* name;
        std::string configHome;
        std::string expected;
    } cases[] = {
        {"XDG_CONFIG_HOME set", dir / "config", dir / "config/corvane-speaker-tool/bralo.ini"},
        {"XDG_CONFIG_HOME unset", "", dir / "home/.config/corvane-speaker-tool/bralo.ini"},
    };
    // HOME is set in both cases, so the first one also shows that XDG_CONFIG_HOME wins over it.
    testfx::ScopedEnv home("HOME", dir / "home");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop, so one case's value is gone before the next sets its own.
        testfx::ScopedEnv config("XDG_CONFIG_HOME", c.configHome);
        EXPECT_EQ(settings_file::Path().toStdString(), c.expected);
    }
}

// The program itself, on Qt's offscreen platform, ending once its main window's first
// frame is drawn. Each file is left exactly as it was found.
TEST(SettingsFile, TheProgramStartsPromptlyOnWhateverIsThere) {
    for (const CheckCase& c : kCheckCases) {
        SCOPED_TRACE(c.name);
        testfx::TempDir dir;
        const std::string path = dir / "config/corvane-speaker-tool/bralo.ini";
        Make(c.put, path);
        struct stat before {};
        // lstat describes a link itself, not its target. Where nothing exists the call fails and
        // the struct keeps its zeros; the comparison at the end then fails if the program has
        // created a file.
        lstat(path.c_str(), &before);

        // The child gets its own configuration and runtime directories, a sound device that
        // discards samples, and a system bus address where no socket exists, so the result does
        // not depend on the machine's settings, sound hardware or services.
        testfx::Process bralo({BRALO_PATH},
                              {{"QT_QPA_PLATFORM", "offscreen"},
                               {"BRALO_EXIT_AFTER_FIRST_PAINT", "1"},
                               {"XDG_CONFIG_HOME", dir / "config"},
                               {"XDG_RUNTIME_DIR", dir.PrivateDir("runtime")},
                               {"KALVREN_ALSA_DEVICE", "null"},
                               {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (dir / "no-bus")}},
                              dir / "bralo.log");
        const int status = bralo.Wait(std::chrono::seconds(30));
        const std::string log = testfx::ReadFile(dir / "bralo.log");
        // Wait gives -1 when the time is up. This is fatal because the status macros below need a
        // real exit status.
        ASSERT_NE(status, -1) << "still starting after 30 s\n" << log;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
        EXPECT_NE(log.find("main-paint-ns"), std::string::npos) << log;

        const std::string line = "bralo: not reading the settings file " + path;
        const size_t said = log.find(line);
        if (c.why) {
            EXPECT_NE(said, std::string::npos) << log;
            // The search resumes one character after the first hit, so it finds a second copy
            // only. If there was no first hit, npos + 1 wraps to 0 and the whole log is searched
            // again, which adds no misleading second failure.
            EXPECT_EQ(log.find(line, said + 1), std::string::npos) << "said more than once\n"
                                                                   << log;
        } else {
            EXPECT_EQ(said, std::string::npos) << log;
        }
        struct stat after {};
        lstat(path.c_str(), &after);
        EXPECT_EQ(after.st_mode, before.st_mode);
        // A file replaced through a rename would show a new inode, and one rewritten in place a
        // new modification time, even if its size stayed the same.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_size, before.st_size);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    }
}

class SettingsWindow : public ::testing::Test {
  protected:
    void TearDown() override {
        // The window goes first, then the engine's output device is set back, so that a device
        // chosen in one test is not carried into the next.
        form.reset();
        LoadFreqLib::Calls().fnKalvrenSetOutputDevice(nullptr);
    }

    // Called from the test bodies and not from a SetUp, because a test may first have to put a
    // file in place for the window to find.
    std::unique_ptr<TForm_Main> MakeWindow() { return std::make_unique<TForm_Main>(); }

    // Must stay ahead of config, whose initializer uses it. Destruction runs the other way, so the
    // directory outlasts the window that writes into it.
    testfx::TempDir dir;
    testfx::ScopedEnv config{"XDG_CONFIG_HOME", dir / "config"};
    std::unique_ptr<TForm_Main> form;
};

// The file a choice is saved in is the one the README and the manual page name, and a
// later window reads it back.
TEST_F(SettingsWindow, AChoiceIsSavedInTheFileTheDocumentsName) {
    const std::string documented = "$XDG_CONFIG_HOME/corvane-speaker-tool/bralo.ini";
    form = MakeWindow();
    form->ChooseOutput(QStringLiteral("null"), QStringLiteral("Discards all samples"));
    const std::string written = dir / "config/corvane-speaker-tool/bralo.ini";
    // Checked while the window is still open: the choice must reach the disk when it is made, not
    // when the window closes.
    ASSERT_TRUE(std::filesystem::is_regular_file(written));
    EXPECT_EQ(QSettings(QString::fromStdString(written), QSettings::IniFormat)
                  .value("output/name")
                  .toString(),
              QStringLiteral("null"));
    EXPECT_EQ(form->Settings()->fileName().toStdString(), written);

    const std::string readme = testfx::ReadFile(CORVANE_SOURCE_DIR "/README.md");
    const std::string man = testfx::ReadFile(CORVANE_SOURCE_DIR "/resources/bralo.1");
    EXPECT_NE(readme.find("`" + documented + "`"), std::string::npos);
    // The manual page is roff source, where a literal hyphen is written as \-, so the name is
    // searched for in that spelling.
    EXPECT_NE(man.find(".I $XDG_CONFIG_HOME/corvane\\-speaker\\-tool/bralo.ini\n"),
              std::string::npos);
    for (const std::string* text : {&readme, &man})
        EXPECT_EQ(text->find("bralo.conf"), std::string::npos);

    // Without this the assignment below would build the second window while the first still
    // existed, and it would not show a fresh start.
    form.reset();
    form = MakeWindow();
    // Settings() returns a pointer that is dereferenced next, so a null has to end the test here.
    ASSERT_NE(form->Settings(), nullptr);
    EXPECT_EQ(form->Settings()->value("output/name").toString(), QStringLiteral("null"));
}

// A file the program does not read is not written either: a choice made meanwhile
// plays, and the file stays as it was.
TEST_F(SettingsWindow, AFileThatIsNotReadIsNotOverwritten) {
    const std::string path = dir / "config/corvane-speaker-tool/bralo.ini";
    Make(Put::OneByteMore, path);
    const std::string before = testfx::ReadFile(path);
    ::testing::internal::CaptureStderr();
    // Built after the capture begins, since the message comes out while the window starts up.
    form = MakeWindow();
    form->ChooseOutput(QStringLiteral("null"), QStringLiteral("Discards all samples"));
    // Closing the window before the comparison means that a write made on the way out would be
    // noticed too.
    form.reset();
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(
        said.find("bralo: not reading the settings file " + path + ": it is larger than 64 KiB"),
        std::string::npos)
        << said;
    EXPECT_EQ(testfx::ReadFile(path), before);
}

}  // namespace
