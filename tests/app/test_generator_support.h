// What the generator and navigation tests share: the real main window offscreen, the
// engine calls it makes recorded through LoadFreqLib's two pointers, and the messages
// the generator shows recorded through its message seam. Both are restored afterwards.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

#include <memory>
#include <ostream>
#include <vector>

#include "LoadFreqLib.h"
#include "corvane_resources.h"
#include "generator.h"
#include "generatorPanel.h"
#include "mainForm.h"
#include "test_generator_calls.h"
#include "xComponent.h"

namespace gentest {

using Generator::EngineCall;

// The call a Start with the panel's initial settings makes.
inline EngineCall InitialCall() {
    return Call(0, 2, 1, 0.25, 0, 1000, 20, 20000);
}

// One engine call as the window made it: a stop, or a start with its arguments.
struct EngineEvent {
    bool stop = false;
    EngineCall call;

    bool operator==(const EngineEvent&) const = default;
    friend void PrintTo(const EngineEvent& e, std::ostream* os) {
        if (e.stop) {
            *os << "PlayStop";
        } else {
            *os << "Play";
            Generator::PrintTo(e.call, os);
        }
    }
};

inline EngineEvent Stop() {
    return {true, {}};
}
inline EngineEvent Play(const EngineCall& c) {
    return {false, c};
}

// Replaces the engine binding with recorders for its lifetime.
class EngineRecorder {
  public:
    EngineRecorder()
        : savedPlay_(LoadFreqLib::Calls().fnKalvrenCreateAndPlay),
          savedStop_(LoadFreqLib::Calls().PlayStop) {
        instance_ = this;
        LoadFreqLib::Calls().fnKalvrenCreateAndPlay = &RecordPlay;
        LoadFreqLib::Calls().PlayStop = &RecordStop;
    }
    ~EngineRecorder() {
        LoadFreqLib::Calls().fnKalvrenCreateAndPlay = savedPlay_;
        LoadFreqLib::Calls().PlayStop = savedStop_;
        instance_ = nullptr;
    }
    EngineRecorder(const EngineRecorder&) = delete;
    EngineRecorder& operator=(const EngineRecorder&) = delete;

    std::vector<EngineEvent> events;
    // What the recorded start call answers: 0 accepted, -1 refused.
    int playResult = 0;

  private:
    static int RecordPlay(int nWaveType, int nSeconds, int nRateIndex, int nBitsPerSample,
                          int nChannelCount, int bLoop, double dLevel, int nSweepMode,
                          int nFrequency, int nStartFrequency, int nEndFrequency,
                          KalvrenProgressFn pfnProgress) {
        EngineCall c{nWaveType,     nSeconds,        nRateIndex,    nBitsPerSample,
                     nChannelCount, bLoop,           dLevel,        nSweepMode,
                     nFrequency,    nStartFrequency, nEndFrequency, pfnProgress};
        instance_->events.push_back(Play(c));
        return instance_->playResult;
    }
    static int RecordStop() {
        instance_->events.push_back(Stop());
        return 0;
    }

    inline static EngineRecorder* instance_ = nullptr;
    LoadFreqLib::CreateAndPlayFn savedPlay_;
    LoadFreqLib::PlayStopFn savedStop_;
};

// Replaces the generator's message boxes with a recorder for its lifetime.
class MessageRecorder {
  public:
    struct Message {
        Generator::MessageKind kind;
        QString text;
    };

    MessageRecorder() : saved_(Generator::MessageShower()) {
        instance_ = this;
        Generator::MessageShower() = &Record;
    }
    ~MessageRecorder() {
        Generator::MessageShower() = saved_;
        instance_ = nullptr;
    }
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    std::vector<Message> messages;

  private:
    static void Record(QWidget*, Generator::MessageKind kind, const QString& text) {
        instance_->messages.push_back({kind, text});
    }

    inline static MessageRecorder* instance_ = nullptr;
    Generator::MessageFn saved_;
};

// A left click where the user would click a radio button: on its indicator.
inline void ClickRadio(QRadioButton* b) {
    QStyleOptionButton opt;
    opt.initFrom(b);
    const QRect r = b->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &opt, b);
    QTest::mouseClick(b, Qt::LeftButton, {}, r.center());
}

// Replaces a field's text by typing, one key at a time, as the user would.
inline void TypeInto(QLineEdit* edit, const QString& text) {
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

// The real main window, shown offscreen, with the engine and the message boxes recorded.
class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        form = std::make_unique<TForm_Main>();
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        engine.events.clear();
        messages.messages.clear();
    }
    void TearDown() override { form.reset(); }

    // Shows the generator panel and forgets the engine calls that made.
    void OpenGenerator() {
        QTest::mouseClick(form->Label02, Qt::LeftButton);
        ASSERT_TRUE(form->Panel_Generator()->isVisible());
        engine.events.clear();
    }
    void ClickStart() {
        QTest::mouseClick(form->Panel_Generator()->ImageButton_Freq, Qt::LeftButton);
    }
    void ClickStop() {
        QTest::mouseClick(form->Panel_Generator()->ImageButton_Over, Qt::LeftButton);
    }

    EngineRecorder engine;
    MessageRecorder messages;
    std::unique_ptr<TForm_Main> form;
};

}  // namespace gentest
