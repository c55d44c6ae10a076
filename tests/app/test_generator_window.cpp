// The generator's handlers driven through the real widgets of the real main window
// (offscreen), with the engine calls observed through LoadFreqLib.
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include <functional>
#include <optional>

#include "test_generator_support.h"
#include "wizardPanel.h"

namespace {

using namespace gentest;
using Generator::MessageKind;

// The tests compare the whole text with EXPECT_EQ, so this and kStartMessage must match the
// generator's wording character for character. A change of wording there has to be repeated here.
const QString kSingleMessage =
    QStringLiteral("Set up error for the single frequency, it should be an integer");
const QString kStartMessage =
    QStringLiteral("The start frequency setting up error, it should be an integer");

// Every test of this fixture starts with the generator panel visible and both recorders empty,
// because OpenGenerator drops the calls made by the click on its tab.
class GeneratorWindow : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        OpenGenerator();
    }
    // A new window for the next case of a table.
    void FreshWindow() {
        // The old window goes first: SetUp builds its replacement before assigning it to form, so
        // without the reset two windows would exist for a moment. Anything the old one does while
        // closing is recorded before SetUp clears the lists. The recorders themselves live on, and
        // engine.playResult keeps its value.
        form.reset();
        SetUp();
    }
};

// A row expects one of two outcomes. With play set, the kind and message are not looked at, which
// is why accepted rows leave them out; without it, they describe the single message that must
// appear.
struct StartCase {
    const char* name;
    std::function<void(TForm_Main&)> arrange;
    std::optional<EngineCall> play;  // the start call, or none and this message
    MessageKind kind = MessageKind::Plain;
    QString message = {};
};

// Each row gets its own window, so no setting carries over from the row before. The engine is
// stopped before the texts are checked, so a start that fails still records its Stop, and nothing
// after it.
TEST_F(GeneratorWindow, StartStopsTheEngineThenSendsThePanelsSettings) {
    // The arguments of Call that vary here run: wave type, seconds, loop, level, sweep mode,
    // single frequency, scan start, scan end. The initial panel gives 0, 2, 1, 0.25, 0, 1000, 20,
    // 20000.
    const StartCase cases[] = {
        {"initial settings", [](TForm_Main&) {}, InitialCall()},
        {"exponential scan",
         [](TForm_Main& f) {
             // Choosing the scanning signal alone gives sweep mode 1 and 20 seconds in place of 2;
             // the second click turns the mode into 2.
             ClickRadio(f.Panel_Generator()->RadioButton_TestType02);
             ClickRadio(f.Panel_Generator()->RadioButton_Scan02);
         },
         Call(0, 20, 1, 0.25, 2, 1000, 20, 20000)},
        {"linear scan, new range",
         [](TForm_Main& f) {
             ClickRadio(f.Panel_Generator()->RadioButton_TestType02);
             TypeInto(f.Panel_Generator()->Edit_FreqFrom, "100");
             // Being an integer is the whole test for a scan text. An end of -7, negative and
             // below the start of 100, reaches the engine unchanged.
             TypeInto(f.Panel_Generator()->Edit_FreqTo, "-7");
         },
         Call(0, 20, 1, 0.25, 1, 1000, 100, -7)},
        {"triangle", [](TForm_Main& f) { ClickRadio(f.Panel_Generator()->RadioButton_WaveType02); },
         Call(2, 2, 0, 0.125, 0, 1000, 20, 20000)},
        {"square at 0dB",
         [](TForm_Main& f) {
             // The wave has to be clicked before the level, since choosing a square moves the
             // check to -12dB. In the other order the call would carry 0.125 instead of 1.0.
             ClickRadio(f.Panel_Generator()->RadioButton_WaveType03);
             ClickRadio(f.Panel_Generator()->RadioButton_dB01);
         },
         Call(1, 2, 0, 1.0, 0, 1000, 20, 20000)},
        {"square, then typing in the single frequency",
         [](TForm_Main& f) {
             // The typed "0" lands after "1000" and makes 10000. The edit also puts the sine
             // wave's level back, so the square goes out at 0.25 rather than 0.125, still without
             // loop.
             ClickRadio(f.Panel_Generator()->RadioButton_WaveType03);
             QTest::keyClicks(f.Panel_Generator()->Edit_Freq, "0");
         },
         Call(1, 2, 0, 0.25, 0, 10000, 20, 20000)},
        {"square, Yes clicked once typing has enabled it",
         [](TForm_Main& f) {
             ClickRadio(f.Panel_Generator()->RadioButton_WaveType03);
             QTest::keyClicks(f.Panel_Generator()->Edit_Freq, "0");
             ClickRadio(f.Panel_Generator()->RadioButton_RepeatYes);
             // Confirms that the click on Yes took effect, so that the loop value of 0 in the
             // expected call comes from Start overriding a checked Yes. A failure here leaves only
             // the lambda, not the whole test.
             ASSERT_TRUE(f.Panel_Generator()->RadioButton_RepeatYes->isChecked());
         },
         Call(1, 2, 0, 0.25, 0, 10000, 20, 20000)},
        {"sine at -3dB without loop",
         [](TForm_Main& f) {
             ClickRadio(f.Panel_Generator()->RadioButton_dB02);
             ClickRadio(f.Panel_Generator()->RadioButton_RepeatNo);
         },
         Call(0, 2, 0, 0.5, 0, 1000, 20, 20000)},
        {"single frequency '1k'",
         [](TForm_Main& f) { TypeInto(f.Panel_Generator()->Edit_Freq, "1k"); }, std::nullopt,
         MessageKind::Plain, kSingleMessage},
        {"both scan texts wrong",
         [](TForm_Main& f) {
             // Both texts are invalid, but exactly one message may appear, and it is the one for
             // the start field: the first bad text ends the start.
             ClickRadio(f.Panel_Generator()->RadioButton_TestType02);
             TypeInto(f.Panel_Generator()->Edit_FreqFrom, "low");
             TypeInto(f.Panel_Generator()->Edit_FreqTo, "high");
         },
         std::nullopt, MessageKind::Plain, kStartMessage},
        {"'abc' left in the start field, single frequency chosen",
         [](TForm_Main& f) {
             // The scan fields are converted for the call even when a single frequency is chosen.
             // The leftover "abc" therefore still prevents the start, but with the conversion
             // error that quotes the text, not with kStartMessage.
             ClickRadio(f.Panel_Generator()->RadioButton_TestType02);
             TypeInto(f.Panel_Generator()->Edit_FreqFrom, "abc");
             ClickRadio(f.Panel_Generator()->RadioButton_TestType01);
         },
         std::nullopt, MessageKind::Error, "'abc' is not a valid integer value"},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.name);
        FreshWindow();
        c.arrange(*form);
        // From here on the list holds only what the click on Start causes.
        engine.events.clear();
        ClickStart();
        if (c.play) {
            // The extra parentheses keep the comma inside the braces from splitting the macro's
            // arguments. The comparisons with a single Stop() do not need them.
            EXPECT_EQ(engine.events, (std::vector{Stop(), Play(*c.play)}));
            EXPECT_TRUE(messages.messages.empty());
            EXPECT_TRUE(form->Panel_Generator()->Running());
        } else {
            EXPECT_EQ(engine.events, std::vector{Stop()});
            ASSERT_EQ(messages.messages.size(), 1u);
            EXPECT_EQ(messages.messages[0].kind, c.kind);
            EXPECT_EQ(messages.messages[0].text, c.message);
            EXPECT_FALSE(form->Panel_Generator()->Running());
        }
        // Triangle and square never loop: Start leaves "No" checked for them.
        if (!form->Panel_Generator()->RadioButton_WaveType01->isChecked()) {
            EXPECT_TRUE(form->Panel_Generator()->RadioButton_RepeatNo->isChecked());
            EXPECT_FALSE(form->Panel_Generator()->RadioButton_RepeatYes->isChecked());
        }
    }
}

TEST_F(GeneratorWindow, StopClearsTheRunningFlagThenStopsTheEngine) {
    ClickStart();
    ASSERT_TRUE(form->Panel_Generator()->Running());
    engine.events.clear();
    ClickStop();
    EXPECT_EQ(engine.events, std::vector{Stop()});
    EXPECT_FALSE(form->Panel_Generator()->Running());
}

// The panels' state is each window's own: what one window's generator and wizard do
// leaves another's as they were.
TEST_F(GeneratorWindow, AnotherWindowKeepsItsOwnGeneratorAndWizardState) {
    // This window is never shown, so its handlers are called directly instead of being clicked.
    // Both windows call the engine through the same recorder, hence the checks look at the panels'
    // own state and not at the events.
    TForm_Main other;
    ClickStart();
    ASSERT_TRUE(form->Panel_Generator()->Running());
    EXPECT_FALSE(other.Panel_Generator()->Running());

    other.Panel_Bralo()->ImageButton_BraloNextClick();
    EXPECT_EQ(other.Panel_Bralo()->Step(), 2);
    EXPECT_EQ(form->Panel_Bralo()->Step(), 1);

    // A full start and stop in the second window sends its calls to the shared engine binding, yet
    // the first window's flag must stay true.
    other.Panel_Generator()->ImageButton_FreqClick();
    other.Panel_Generator()->ImageButton_OverClick();
    EXPECT_FALSE(other.Panel_Generator()->Running());
    EXPECT_TRUE(form->Panel_Generator()->Running());
}

TEST_F(GeneratorWindow, PreferredLevelAndLoopFollowTheWaveform) {
    TForm_Main& f = *form;
    // One click on the triangle has four visible effects: the level check moves to -12dB, the
    // "(Prefered)" mark moves with it, the loop goes to No, and Yes is disabled.
    ClickRadio(f.Panel_Generator()->RadioButton_WaveType02);
    EXPECT_TRUE(f.Panel_Generator()->RadioButton_dB04->isChecked());
    EXPECT_EQ(f.Panel_Generator()->RadioButton_dB03->text(), "-6dB");
    EXPECT_EQ(f.Panel_Generator()->RadioButton_dB04->text(), "-12dB(Prefered)");
    EXPECT_TRUE(f.Panel_Generator()->RadioButton_RepeatNo->isChecked());
    EXPECT_FALSE(f.Panel_Generator()->RadioButton_RepeatYes->isEnabled());

    // A scan-mode click or any edit of a frequency restores the sine wave's buttons,
    // whatever the waveform; the waveform itself stays.
    const std::function<void()> restorers[] = {
        [&f] { QTest::keyClicks(f.Panel_Generator()->Edit_Freq, "5"); },
        [&f] { ClickRadio(f.Panel_Generator()->RadioButton_Scan02); },
        [&f] { QTest::keyClick(f.Panel_Generator()->Edit_FreqTo, Qt::Key_Backspace); },
        [&f] { ClickRadio(f.Panel_Generator()->RadioButton_WaveType01); },
    };
    // The waves alternate because most restorers leave the waveform checked, and a click on a
    // checked wave changes nothing. Round 0 finds the triangle still chosen from above with -12dB
    // checked; round 1 must then pick the square, as a second click on the triangle would not
    // bring -12dB back.
    for (std::size_t i = 0; i < std::size(restorers); ++i) {
        SCOPED_TRACE(i);
        ClickRadio(i % 2 ? f.Panel_Generator()->RadioButton_WaveType03
                         : f.Panel_Generator()->RadioButton_WaveType02);
        ASSERT_TRUE(f.Panel_Generator()->RadioButton_dB04->isChecked());
        restorers[i]();
        EXPECT_TRUE(f.Panel_Generator()->RadioButton_dB03->isChecked());
        EXPECT_EQ(f.Panel_Generator()->RadioButton_dB03->text(), "-6dB(Prefered)");
        EXPECT_EQ(f.Panel_Generator()->RadioButton_dB04->text(), "-12dB");
        EXPECT_TRUE(f.Panel_Generator()->RadioButton_RepeatYes->isEnabled());
        // Restoring the sine wave's buttons only makes Yes available again. The check stays on No
        // until the user moves it.
        EXPECT_TRUE(f.Panel_Generator()->RadioButton_RepeatNo->isChecked());
    }
    // The generator was never started in this test, so none of these changes may reach the engine.
    EXPECT_TRUE(engine.events.empty());
}

TEST_F(GeneratorWindow, FormOfSignalShowsItsFields) {
    TForm_Main& f = *form;
    // The panel opens on a single frequency, so the sequence covers the switch to scanning, the
    // way back, and a repeat. isVisible also depends on the parents, which is why the generator
    // panel must be the one shown.
    for (bool scanning : {true, false, true}) {
        SCOPED_TRACE(scanning);
        ClickRadio(scanning ? f.Panel_Generator()->RadioButton_TestType02
                            : f.Panel_Generator()->RadioButton_TestType01);
        EXPECT_EQ(f.Panel_Generator()->Panel_FreqScan->isVisible(), scanning);
        EXPECT_EQ(f.Panel_Generator()->GroupBox_Scan->isVisible(), scanning);
        EXPECT_EQ(f.Panel_Generator()->Panel_FreqOne->isVisible(), !scanning);
    }
    EXPECT_TRUE(engine.events.empty());
}

// Each setting change restarts a running generator with the settings now shown, and
// only updates the panel when the generator was stopped.
TEST_F(GeneratorWindow, SettingChangesRestartOnlyARunningGenerator) {
    // The restart call is compared only in the running pass; in the stopped pass the same action
    // must record nothing.
    struct Change {
        const char* name;
        std::function<void(TForm_Main&)> act;
        EngineCall restart;
    };
    // Each change must cause exactly one Stop and one Play, even the triangle, which alters wave,
    // level and loop together. The typed "2" turns 1000 into 10002. The scan-mode click restarts
    // too, but with unchanged arguments, since a single frequency is still chosen and the sweep
    // mode stays 0.
    const Change changes[] = {
        {"-3dB", [](TForm_Main& f) { ClickRadio(f.Panel_Generator()->RadioButton_dB02); },
         Call(0, 2, 1, 0.5, 0, 1000, 20, 20000)},
        {"loop No", [](TForm_Main& f) { ClickRadio(f.Panel_Generator()->RadioButton_RepeatNo); },
         Call(0, 2, 0, 0.25, 0, 1000, 20, 20000)},
        {"scanning signal",
         [](TForm_Main& f) { ClickRadio(f.Panel_Generator()->RadioButton_TestType02); },
         Call(0, 20, 1, 0.25, 1, 1000, 20, 20000)},
        {"triangle", [](TForm_Main& f) { ClickRadio(f.Panel_Generator()->RadioButton_WaveType02); },
         Call(2, 2, 0, 0.125, 0, 1000, 20, 20000)},
        {"a typed digit",
         [](TForm_Main& f) { QTest::keyClicks(f.Panel_Generator()->Edit_Freq, "2"); },
         Call(0, 2, 1, 0.25, 0, 10002, 20, 20000)},
        {"exponential scan",
         [](TForm_Main& f) { ClickRadio(f.Panel_Generator()->RadioButton_Scan02); },
         Call(0, 2, 1, 0.25, 0, 1000, 20, 20000)},
    };
    for (const Change& c : changes) {
        for (bool running : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (running ? ", running" : ", stopped"));
            FreshWindow();
            // The stopped pass also starts first and then stops, so it covers a generator that has
            // run before, not one that was never used.
            ClickStart();
            if (!running)
                ClickStop();
            engine.events.clear();
            c.act(*form);
            if (running) {
                EXPECT_EQ(engine.events, (std::vector{Stop(), Play(c.restart)}));
            } else {
                EXPECT_TRUE(engine.events.empty());
            }
            EXPECT_EQ(form->Panel_Generator()->Running(), running);
            EXPECT_TRUE(messages.messages.empty());
        }
    }
}

TEST_F(GeneratorWindow, EmptyingTheFieldWhileRunningStopsWithTheMessage) {
    ClickStart();
    engine.events.clear();
    // Selecting everything first makes the Backspace a single edit, and so a single restart
    // attempt: one Stop, one message. Deleting digit by digit would restart with 100, 10 and 1 on
    // the way.
    form->Panel_Generator()->Edit_Freq->selectAll();
    QTest::keyClick(form->Panel_Generator()->Edit_Freq, Qt::Key_Backspace);
    EXPECT_EQ(engine.events, std::vector{Stop()});
    ASSERT_EQ(messages.messages.size(), 1u);
    EXPECT_EQ(messages.messages[0].text, kSingleMessage);
    EXPECT_FALSE(form->Panel_Generator()->Running());

    // Idle now: typing a valid number again plays nothing until Start.
    engine.events.clear();
    // These are three edits, "4", "44" and "440", and each would restart a running generator. The
    // failed restart cleared the flag, so none of them does.
    QTest::keyClicks(form->Panel_Generator()->Edit_Freq, "440");
    EXPECT_TRUE(engine.events.empty());
    ClickStart();
    EXPECT_EQ(engine.events, (std::vector{Stop(), Play(Call(0, 2, 1, 0.25, 0, 440, 20, 20000))}));
}

TEST_F(GeneratorWindow, RefusedStartStillCountsAsRunning) {
    // The recorder answers -1 to the start call. The panel's flag does not depend on that answer,
    // unlike a start that fails on its texts, so the next level change still sends a Stop and a
    // new Play.
    engine.playResult = -1;
    ClickStart();
    EXPECT_TRUE(form->Panel_Generator()->Running());
    engine.events.clear();
    engine.playResult = 0;
    ClickRadio(form->Panel_Generator()->RadioButton_dB01);
    EXPECT_EQ(engine.events, (std::vector{Stop(), Play(Call(0, 2, 1, 1.0, 0, 1000, 20, 20000))}));
}

// How the user clicks a radio button: with the mouse on its circle, or with the space
// key while it has the focus.
enum class By { Mouse, SpaceKey };

const char* ToString(By by) {
    return by == By::Mouse ? "mouse" : "space key";
}

// Mouse clicks go through ClickRadio to hit the indicator. For the keyboard, the focus is given
// with the Tab reason, as if the user had tabbed there, and the Space key then does the clicking.
void Choose(QRadioButton* radio, By by) {
    if (by == By::Mouse) {
        ClickRadio(radio);
        return;
    }
    radio->setFocus(Qt::TabFocusReason);
    QTest::keyClick(radio, Qt::Key_Space);
}

// Qt reports a click on the radio button that is already checked as a click all the
// same; the user has chosen nothing new, so nothing may change.
TEST_F(GeneratorWindow, ClickOnTheCheckedWaveKeepsTheChosenLevel) {
    struct Case {
        const char* name;
        std::function<void(TForm_Main&)> arrange;
        // Members are named by pointer instead of by address because the table outlives the
        // windows: FreshWindow destroys the form for each case, and a plain button pointer would
        // dangle.
        QRadioButton* GeneratorPanel::*again;  // checked, and clicked again
        QRadioButton* GeneratorPanel::*level;  // the level the user chose
        EngineCall start;
    };
    // Each level differs from the one its wave would choose by itself, so a handler that wrongly
    // treated the click as new would show. The triangle would fall back from 0.5 to 0.125, and the
    // two sine cases from 1.0 to 0.25.
    const Case cases[] = {
        {"sine wave at 0dB",
         [](TForm_Main& f) { ClickRadio(f.Panel_Generator()->RadioButton_dB01); },
         &GeneratorPanel::RadioButton_WaveType01, &GeneratorPanel::RadioButton_dB01,
         Call(0, 2, 1, 1.0, 0, 1000, 20, 20000)},
        {"triangle wave at -3dB",
         [](TForm_Main& f) {
             ClickRadio(f.Panel_Generator()->RadioButton_WaveType02);
             ClickRadio(f.Panel_Generator()->RadioButton_dB02);
         },
         &GeneratorPanel::RadioButton_WaveType02, &GeneratorPanel::RadioButton_dB02,
         Call(2, 2, 0, 0.5, 0, 1000, 20, 20000)},
        // The scan-mode buttons share the sine wave's handler.
        {"linear scan at 0dB",
         [](TForm_Main& f) {
             ClickRadio(f.Panel_Generator()->RadioButton_TestType02);
             ClickRadio(f.Panel_Generator()->RadioButton_dB01);
         },
         &GeneratorPanel::RadioButton_Scan01, &GeneratorPanel::RadioButton_dB01,
         Call(0, 20, 1, 1.0, 1, 1000, 20, 20000)},
    };
    for (By by : {By::Mouse, By::SpaceKey}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + ToString(by));
            FreshWindow();
            c.arrange(*form);
            ASSERT_TRUE((form->Panel_Generator()->*c.level)->isChecked());
            // The "(Prefered)" mark sits on one of these two captions, so the joined text reveals
            // whether it moved.
            const QString captions = form->Panel_Generator()->RadioButton_dB03->text() + "|" +
                                     form->Panel_Generator()->RadioButton_dB04->text();

            Choose(form->Panel_Generator()->*c.again, by);

            EXPECT_TRUE((form->Panel_Generator()->*c.again)->isChecked());
            EXPECT_TRUE((form->Panel_Generator()->*c.level)->isChecked());
            EXPECT_EQ(form->Panel_Generator()->RadioButton_dB03->text() + "|" +
                          form->Panel_Generator()->RadioButton_dB04->text(),
                      captions);
            EXPECT_TRUE(engine.events.empty());
            // Starting afterwards shows that the level is kept in what is sent to the engine, not
            // just in which button looks checked.
            ClickStart();
            EXPECT_EQ(engine.events, (std::vector{Stop(), Play(c.start)}));
        }
    }
}

TEST_F(GeneratorWindow, ClickOnTheCheckedSettingLeavesARunningSignalAlone) {
    struct Case {
        const char* name;
        QRadioButton* GeneratorPanel::*button;
        std::vector<EngineEvent> events;
    };
    // The first four buttons are the ones checked in a new window, so a click on them must record
    // nothing. The last row guards against the opposite mistake, ignoring clicks altogether.
    const Case cases[] = {
        {"the checked level", &GeneratorPanel::RadioButton_dB03, {}},
        {"the checked loop button", &GeneratorPanel::RadioButton_RepeatYes, {}},
        {"the checked form of signal", &GeneratorPanel::RadioButton_TestType01, {}},
        {"the checked wave", &GeneratorPanel::RadioButton_WaveType01, {}},
        // A new choice, by either means, still restarts it.
        {"a new level",
         &GeneratorPanel::RadioButton_dB01,
         {Stop(), Play(Call(0, 2, 1, 1.0, 0, 1000, 20, 20000))}},
    };
    for (By by : {By::Mouse, By::SpaceKey}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + ToString(by));
            FreshWindow();
            ClickStart();
            engine.events.clear();

            Choose(form->Panel_Generator()->*c.button, by);

            EXPECT_TRUE((form->Panel_Generator()->*c.button)->isChecked());
            EXPECT_EQ(engine.events, c.events);
            EXPECT_TRUE(form->Panel_Generator()->Running());
        }
    }
}

// An arrow key moves the check to the next button of the group: a new choice.
TEST_F(GeneratorWindow, ArrowKeyChoosesTheNextLevel) {
    // A widget receives the keyboard focus only in an active window, so the test waits for
    // activation before it sets the focus.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    ClickStart();
    engine.events.clear();
    form->Panel_Generator()->RadioButton_dB03->setFocus(Qt::TabFocusReason);
    QTest::keyClick(form->Panel_Generator()->RadioButton_dB03, Qt::Key_Right);
    EXPECT_TRUE(form->Panel_Generator()->RadioButton_dB04->isChecked());
    // The move from -6dB to -12dB takes the level from 0.25 to 0.125 with a single restart. The
    // loop stays 1, because only the level was chosen, not another wave.
    EXPECT_EQ(engine.events, (std::vector{Stop(), Play(Call(0, 2, 1, 0.125, 0, 1000, 20, 20000))}));
}

// The default message path: real message boxes, offscreen, closed with their OK button.
TEST(GeneratorMessageBox, RealBoxesShowTheTextsAndCloseWithOk) {
    struct Case {
        const char* name;
        QLineEdit* GeneratorPanel::*field;
        QString text;
        QMessageBox::Icon icon;
        QString message;
    };
    const Case cases[] = {
        {"validation message", &GeneratorPanel::Edit_Freq, "1k", QMessageBox::NoIcon,
         kSingleMessage},
        {"conversion error", &GeneratorPanel::Edit_FreqTo, "x", QMessageBox::Critical,
         "'x' is not a valid integer value"},
    };
    // Without WindowTest this test must replace the engine binding itself. Declared outside the
    // loop, the recorder outlives each window. No MessageRecorder is made, so the generator's own
    // message boxes appear.
    EngineRecorder engine;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TForm_Main form;
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        (form.Panel_Generator()->*c.field)->setText(c.text);

        bool seen = false;
        // The click handler does not return while the modal box is open, so the box has to be
        // examined and closed from a timer that fires inside the box's own event loop.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // A tick may come when no box is up; activeModalWidget is then null, the cast gives
            // null, and the next tick tries again.
            if (!box)
                return;
            seen = true;
            EXPECT_EQ(box->text(), c.message);
            EXPECT_EQ(box->icon(), c.icon);
            EXPECT_EQ(box->windowTitle(), kApplicationTitle);
            EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
            // This comes last because it closes the box and lets the handler return.
            box->button(QMessageBox::Ok)->click();
        });
        poll.start(10);
        engine.events.clear();
        form.Panel_Generator()->ImageButton_FreqClick();
        poll.stop();
        // The expectations inside the timer run only if a box was found, so without this check a
        // message that never appeared would pass unnoticed.
        EXPECT_TRUE(seen);
        EXPECT_EQ(engine.events, std::vector{Stop()});
        EXPECT_FALSE(form.Panel_Generator()->Running());
    }
}

}  // namespace

// A frequency that plays silent or aliased is said beside the settings, in the frame left
// of Start, as the user types or chooses; the start still plays it as asked.
TEST_F(GeneratorWindow, SilentOrAliasedFrequencyIsWarnedOfAndStillPlays) {
    OpenGenerator();
    QLabel* line = form->Panel_Generator()->Label_FreqWarning;
    EXPECT_FALSE(line->isVisible());

    form->Panel_Generator()->Edit_Freq->setText(QStringLiteral("24000"));
    // The checks on text and position below mean something only for a visible line, so the test
    // ends here if it is hidden.
    ASSERT_TRUE(line->isVisible());
    EXPECT_TRUE(line->text().startsWith(QStringLiteral("24000 Hz is exactly half")))
        << line->text().toStdString();
    // Clear of every control of the panel, inside it.
    const QRect bounds = line->geometry();
    EXPECT_TRUE(form->Panel_Generator()->rect().contains(bounds));
    // The line and the strip have different parents, so the line's lower edge is first converted
    // to the coordinates of Panel_win. Touching the strip is allowed, overlapping it is not.
    EXPECT_LE(line->mapTo(form->Panel_win, QPoint(0, line->height())).y(), form->Shape_Line01->y())
        << "runs into the bottom strip";
    for (QWidget* control : {static_cast<QWidget*>(form->Panel_Generator()->GroupBox4),
                             static_cast<QWidget*>(form->Panel_Generator()->ImageButton_Freq),
                             static_cast<QWidget*>(form->Panel_Generator()->ImageButton_Over)})
        EXPECT_FALSE(bounds.intersects(control->geometry())) << control->objectName().toStdString();

    ClickStart();
    // Index 0 is the Stop and index 1 the Play. The frequency must arrive as 24000, neither
    // adjusted nor refused, and without a message box.
    ASSERT_EQ(engine.events.size(), 2u);
    EXPECT_EQ(engine.events[1].call.nFrequency, 24000);
    EXPECT_TRUE(messages.messages.empty());

    // A square plays there; a sine at 0 Hz does not.
    QTest::mouseClick(form->Panel_Generator()->RadioButton_WaveType03, Qt::LeftButton);
    EXPECT_FALSE(line->isVisible());
    // The square is still chosen here: an edit restores the sine wave's level and loop buttons but
    // leaves the waveform, so the warning speaks of a square.
    form->Panel_Generator()->Edit_Freq->setText(QStringLiteral("0"));
    EXPECT_TRUE(line->isVisible());
    EXPECT_TRUE(line->text().contains(QStringLiteral("a square there plays silent")));

    // The scan's own fields once it is chosen.
    QTest::mouseClick(form->Panel_Generator()->RadioButton_TestType02, Qt::LeftButton);
    // The single frequency field still holds 0, but a scan is judged by its own range, and 20 to
    // 20000 gives no warning.
    EXPECT_FALSE(line->isVisible());
    form->Panel_Generator()->Edit_FreqTo->setText(QStringLiteral("30000"));
    EXPECT_TRUE(line->isVisible());
    EXPECT_TRUE(line->text().startsWith(QStringLiteral("The scan from 20 to 30000 Hz goes above")));
    form->Panel_Generator()->Edit_FreqTo->setText(QStringLiteral("20000"));
    EXPECT_FALSE(line->isVisible());
}
