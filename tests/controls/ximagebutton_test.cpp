// The picture button: its pointer state machine driven by real Qt mouse events, the
// keyboard and assistive-tool paths, and its property writers.
#define QTEST_QPA_MOUSE_HANDLING
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "controls_test_util.h"
#include "xComponent.h"

namespace {

// Each picture is one plain colour, so a single pixel read from the screen tells which of them is
// showing.
const QColor kLeave = Qt::red;
const QColor kMove = Qt::green;
const QColor kDown = Qt::blue;
const QColor kNewLeave = Qt::yellow;
const QColor kNothing = Qt::white;  // the host's ground
const QSize kSize(20, 10);

enum class Step {
    ShowLeave,
    MoveIn,
    MoveInAgain,
    MoveOut,
    PressLeft,
    ReleaseLeft,
    ReleaseLeftOutside,
    PressRight,
    ReleaseRight,
    PressWithoutMove,  // a press that reaches the button with no move before it
    LeaveMessage,      // a leave with no pointer event inside before it
    SetNewLeavePicture,
};

// What must hold once the step is done. The two counts are running totals since the button was
// made, not what this step added: after a click, each later row keeps the 1.
struct Expect {
    Step step;
    QColor shown;
    // Compared with MouseOutside(), which can differ from what the picture suggests: a press with
    // no move before it shows the pressed picture while the flag stays true.
    bool mouseOutside;
    int clicks;
    int leaves;
};

struct Scenario {
    // Used as the last part of the test's name, for which googletest accepts letters, digits and
    // underscores but no spaces.
    const char* name;
    std::vector<Expect> steps;
};

// A plain class and not a googletest fixture, so that a test can make a new one in each turn of a
// loop.
class ButtonFixture {
  public:
    // The host owns the button as its Qt parent. None of the pictures given here is shown yet;
    // that takes ShowLeavePicture or a pointer event.
    ButtonFixture() : host(ShownHost()) {
        button = new TXImageButton(host.get());
        button->setPictureMouseLeave(SolidPixmap(kSize, kLeave));
        button->setPictureMouseMove(SolidPixmap(kSize, kMove));
        button->setPictureMouseDown(SolidPixmap(kSize, kDown));
        button->setPictureMask(SolidPixmap(kSize, Qt::white));
        // Has to come after the mask is set: the button's size is the mask's, and without one it
        // is empty.
        button->setGeometry(QRect(QPoint(50, 30), button->MaskSize()));
        // The screen is read inside the handler, because the picture showing during the click is
        // replaced as soon as the release has been dealt with. Each click overwrites the colour of
        // the one before.
        QObject::connect(button, &TImage::clicked, button, [this] {
            ++clicks;
            shownAtClick = Shown();
        });
        // Read inside the handler for the same reason: the signal comes before the normal picture
        // is put back.
        QObject::connect(button, &TXImageButton::mouseLeave, button, [this] {
            ++leaves;
            shownAtLeave = Shown();
        });
    }

    // Qt drops a move to where the pointer already is, and an earlier test may have
    // left it over the button: start every sequence from a corner of the host.
    void Park() { QTest::mouseMove(host.get(), QPoint(190, 90)); }

    // The colour the button's area shows on screen.
    QColor Shown() { return ScreenColor(*button, QPoint(kSize.width() / 2, kSize.height() / 2)); }

    // Performs one step and lets its effects reach the screen. Steps build on each other: the
    // pointer's place and a held button carry over to the next call.
    void Run(Step step) {
        const QPoint inside(5, 5);
        // The same numbers as inside, but measured from the host's corner. The button covers x 50
        // to 69 and y 30 to 39 there, so (5, 5) is well away from it.
        const QPoint outside(5, 5);  // in host coordinates, away from the button
        switch (step) {
            case Step::ShowLeave:
                button->ShowLeavePicture();
                break;
            case Step::MoveIn:
                QTest::mouseMove(button, inside);
                break;
            case Step::MoveInAgain:
                // Moves to (8, 7), still within the 20 by 10 button. It has to be another point
                // than inside, or Qt would drop the move.
                QTest::mouseMove(button, inside + QPoint(3, 2));
                break;
            case Step::MoveOut:
                QTest::mouseMove(host.get(), outside);
                break;
            case Step::PressLeft:
                QTest::mousePress(button, Qt::LeftButton, {}, inside);
                break;
            case Step::ReleaseLeft:
                QTest::mouseRelease(button, Qt::LeftButton, {}, inside);
                break;
            case Step::ReleaseLeftOutside:
                // Released over the host, but the button still receives it, since Qt sends the
                // mouse to the widget that was pressed until the release. The leave follows after
                // that.
                QTest::mouseRelease(host.get(), Qt::LeftButton, {}, outside);
                break;
            case Step::PressRight:
                QTest::mousePress(button, Qt::RightButton, {}, inside);
                break;
            case Step::ReleaseRight:
                QTest::mouseRelease(button, Qt::RightButton, {}, inside);
                break;
            // Sent to the button directly and not through the window system, which would first
            // report the pointer's arrival and so clear the outside flag.
            case Step::PressWithoutMove: {
                QMouseEvent press(QEvent::MouseButtonPress, QPointF(inside),
                                  QPointF(button->mapToGlobal(inside)), Qt::LeftButton,
                                  Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(button, &press);
                break;
            }
            // Also sent directly: the pointer is parked elsewhere, so moving it would produce no
            // leave.
            case Step::LeaveMessage: {
                QEvent leave(QEvent::Leave);
                QApplication::sendEvent(button, &leave);
                break;
            }
            case Step::SetNewLeavePicture:
                button->setPictureMouseLeave(SolidPixmap(kSize, kNewLeave));
                break;
        }
        // Repaints are queued, so without this the screen could still show the picture from before
        // the step.
        QCoreApplication::processEvents();
    }

    std::unique_ptr<QWidget> host;
    TXImageButton* button = nullptr;
    int clicks = 0;
    int leaves = 0;
    // Stays an invalid colour until the first click, so tests check the click count before they
    // trust it.
    QColor shownAtClick;
    QColor shownAtLeave;
};

class ButtonStates : public ::testing::TestWithParam<Scenario> {};

// Walks one button through a scenario and, after each step, checks the colour on screen, the
// outside flag and both totals.
TEST_P(ButtonStates, FollowsPointer) {
    ButtonFixture f;
    ASSERT_TRUE(Expose(*f.host));
    // Done once the window is exposed, so that the first MoveIn is a real change of place.
    f.Park();
    EXPECT_EQ(f.Shown(), kNothing) << "nothing shows before ShowLeavePicture";
    EXPECT_TRUE(f.button->MouseOutside());
    for (size_t i = 0; i < GetParam().steps.size(); ++i) {
        const Expect& e = GetParam().steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        f.Run(e.step);
        // EXPECT and not ASSERT, so the remaining steps still run and the report shows whether the
        // button recovers.
        EXPECT_EQ(f.Shown(), e.shown);
        EXPECT_EQ(f.button->MouseOutside(), e.mouseOutside);
        EXPECT_EQ(f.clicks, e.clicks);
        EXPECT_EQ(f.leaves, e.leaves);
    }
}

// Two rules are easy to miss in this table. A move leaves the pressed picture alone while the flag
// says inside, but the first move after PressWithoutMove counts as an entry and shows the move
// picture. And a leave while the normal picture already shows just raises the signal: in the last
// scenario the new picture is set at the second step, LeaveMessage still shows the old one, and
// the MoveOut after a MoveIn brings up the new one.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, ButtonStates,
    ::testing::Values(Scenario{"HoverAndLeave",
                               {{Step::ShowLeave, kLeave, true, 0, 0},
                                {Step::MoveIn, kMove, false, 0, 0},
                                {Step::MoveInAgain, kMove, false, 0, 0},
                                {Step::MoveOut, kLeave, true, 0, 1}}},
                      Scenario{"LeftClick",
                               {{Step::ShowLeave, kLeave, true, 0, 0},
                                {Step::MoveIn, kMove, false, 0, 0},
                                {Step::PressLeft, kDown, false, 0, 0},
                                {Step::ReleaseLeft, kMove, false, 1, 0},
                                {Step::MoveOut, kLeave, true, 1, 1}}},
                      Scenario{"MovingWhilePressedKeepsPressedPicture",
                               {{Step::MoveIn, kMove, false, 0, 0},
                                {Step::PressLeft, kDown, false, 0, 0},
                                {Step::MoveInAgain, kDown, false, 0, 0},
                                {Step::ReleaseLeft, kMove, false, 1, 0}}},
                      Scenario{"PressWithoutMoveKeepsOutsideFlag",
                               {{Step::ShowLeave, kLeave, true, 0, 0},
                                {Step::PressWithoutMove, kDown, true, 0, 0},
                                {Step::MoveIn, kMove, false, 0, 0},
                                {Step::MoveOut, kLeave, true, 0, 1}}},
                      Scenario{"ReleaseAfterDraggingOutIsNoClick",
                               {{Step::ShowLeave, kLeave, true, 0, 0},
                                {Step::MoveIn, kMove, false, 0, 0},
                                {Step::PressLeft, kDown, false, 0, 0},
                                {Step::ReleaseLeftOutside, kLeave, true, 0, 1}}},
                      Scenario{"RightButtonSwapsPicturesWithoutClick",
                               {{Step::MoveIn, kMove, false, 0, 0},
                                {Step::PressRight, kDown, false, 0, 0},
                                {Step::ReleaseRight, kMove, false, 0, 0},
                                {Step::MoveOut, kLeave, true, 0, 1}}},
                      Scenario{"LeaveInNormalOnlyNotifies",
                               {{Step::ShowLeave, kLeave, true, 0, 0},
                                {Step::LeaveMessage, kLeave, true, 0, 1},
                                {Step::LeaveMessage, kLeave, true, 0, 2}}},
                      Scenario{"NewLeavePictureShowsOnlyWhenShownAnew",
                               {{Step::ShowLeave, kLeave, true, 0, 0},
                                {Step::SetNewLeavePicture, kLeave, true, 0, 0},
                                {Step::LeaveMessage, kLeave, true, 0, 1},
                                {Step::MoveIn, kMove, false, 0, 1},
                                {Step::MoveOut, kNewLeave, true, 0, 2},
                                {Step::SetNewLeavePicture, kNewLeave, true, 0, 2},
                                {Step::ShowLeave, kNewLeave, true, 0, 2}}}),
    [](const ::testing::TestParamInfo<Scenario>& tested) {
        return std::string(tested.param.name);
    });

// The click is raised during the release, before the pressed picture is replaced, so a slow
// handler runs with the button still looking pressed. The move picture follows because the pointer
// is still inside.
TEST(ButtonClick, HandlerRunsWhilePressedPictureShows) {
    ButtonFixture f;
    ASSERT_TRUE(Expose(*f.host));
    f.Park();
    f.Run(Step::ShowLeave);
    f.Run(Step::MoveIn);
    f.Run(Step::PressLeft);
    f.Run(Step::ReleaseLeft);
    ASSERT_EQ(f.clicks, 1);
    EXPECT_EQ(f.shownAtClick, kDown);
    EXPECT_EQ(f.Shown(), kMove);
}

// Qt reports the second press of a quick pair as a double-click event instead of a press. It has
// to act like a press, or the second click would be lost or would run without the pressed picture.
TEST(ButtonClick, SecondPressOfADoubleClickIsAClickWithThePressedPicture) {
    ButtonFixture f;
    ASSERT_TRUE(Expose(*f.host));
    f.Park();
    f.Run(Step::ShowLeave);
    f.Run(Step::MoveIn);
    QTest::mouseDClick(f.button, Qt::LeftButton, {}, QPoint(5, 5));
    QCoreApplication::processEvents();
    EXPECT_EQ(f.clicks, 2);
    // The colour seen at the second click, as the first one's has been overwritten.
    EXPECT_EQ(f.shownAtClick, kDown);
    EXPECT_EQ(f.Shown(), kMove);
}

// One release outside gives two changes: it first puts the move picture in place of the pressed
// one, without a click, and the leave that follows raises mouseLeave and then restores the normal
// picture.
TEST(ButtonClick, ReleaseOutsideShowsMovePictureUntilTheLeave) {
    ButtonFixture f;
    ASSERT_TRUE(Expose(*f.host));
    f.Park();
    f.Run(Step::MoveIn);
    f.Run(Step::PressLeft);
    f.Run(Step::ReleaseLeftOutside);
    ASSERT_EQ(f.leaves, 1);
    EXPECT_EQ(f.shownAtLeave, kMove);
    EXPECT_EQ(f.Shown(), kLeave);
}

// Caption, Font and the border values are stored only, and the picture writers do not
// refresh what is shown.
TEST(ButtonProperties, StoredValuesChangeNothingOnScreen) {
    // The whole window is compared before and after, so a border or caption drawn anywhere in it
    // would be found, not just a change at the button's centre.
    ButtonFixture f;
    ASSERT_TRUE(Expose(*f.host));
    f.Park();
    f.Run(Step::ShowLeave);
    const QImage before = f.host->grab().toImage();
    f.button->setCaption(QStringLiteral("Start"));
    f.button->setFont(TFont{QFont(QStringLiteral("Sans"), 20), clWhite});
    f.button->setBorderColor(ColorFromRGB(0, 0, 255));
    f.button->setBorderWidth(4);
    f.button->setCaptionX(0);
    // This is the picture being shown, and still the old one stays on screen; ShowLeavePicture
    // would be needed to bring up the new one.
    f.button->setPictureMouseLeave(SolidPixmap(kSize, kNewLeave));
    QCoreApplication::processEvents();
    EXPECT_EQ(f.host->grab().toImage(), before);
    EXPECT_EQ(f.button->Caption(), QStringLiteral("Start"));
    EXPECT_EQ(f.button->Font().Color, clWhite);
}

TEST(ButtonProperties, PictureWriterCopiesIntoTheIndexedField) {
    const QColor colors[] = {Qt::red, Qt::green, Qt::blue, Qt::cyan, Qt::magenta};
    for (int index = 1; index <= 5; ++index) {
        SCOPED_TRACE("index " + std::to_string(index));
        auto host = ShownHost();
        // Lives on the stack although it has a parent, which works because it is declared after
        // the host: it is destroyed first and takes itself off the host's list of children. In the
        // other order the host would delete it.
        TXImageButton button(host.get());
        // Size and colour both depend on the index, 4 by 2 in red for index 1 up to 8 by 2 in
        // magenta for index 5, so a picture in the wrong field cannot pass for the right one.
        QPixmap given = SolidPixmap(QSize(3 + index, 2), colors[index - 1]);
        button.setPictureByIndex(index, given);
        // The caller's picture changing later must not reach the button.
        given.fill(Qt::black);
        // The readers in the order of the indexes 1 to 5, so that byName[other - 1] is the field
        // that index other writes.
        const QPixmap* byName[] = {&button.PictureMouseLeave(), &button.PictureMouseMove(),
                                   &button.PictureMouseDown(), &button.PictureMask(),
                                   &button.PictureBackGround()};
        for (int other = 1; other <= 5; ++other) {
            const QPixmap& p = *byName[other - 1];
            if (other == index) {
                ASSERT_FALSE(p.isNull());
                EXPECT_EQ(p.size(), QSize(3 + index, 2));
                EXPECT_EQ(p.toImage().pixelColor(0, 0), colors[index - 1]);
            } else {
                // The button is new in each turn, so whatever is found in another field was put
                // there by this one write.
                EXPECT_TRUE(p.isNull()) << "field " << other;
            }
        }
        // Storing a picture does not display it: the picture shown is a separate one and is still
        // null.
        EXPECT_TRUE(button.Picture().isNull());
    }
}

TEST(ButtonProperties, SizeComesFromTheMask) {
    auto host = ShownHost();
    TXImageButton button(host.get());
    // Without a mask the size is empty, so a button must get its mask before MaskSize is used to
    // place it.
    EXPECT_TRUE(button.MaskSize().isEmpty());
    button.setPictureMask(SolidPixmap(QSize(82, 25), Qt::white));
    // Set after the mask and of another size, to show that the state pictures have no say in
    // MaskSize.
    button.setPictureMouseLeave(SolidPixmap(QSize(10, 10), Qt::red));
    EXPECT_EQ(button.MaskSize(), QSize(82, 25));
}

// Pictures given as files are read when first asked for and then are the pictures the
// files hold; the mask's size comes from its file without the picture.
TEST(ButtonProperties, PicturesGivenAsFiles) {
    // Declared before the buttons and so removed after them: the files are not read when they are
    // given and must still be there when a picture is first asked for.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // EXPECT is used because ASSERT returns without a value and so cannot stand in a lambda that
    // returns the path.
    const auto save = [&](const char* name, QSize size, QColor color) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        EXPECT_TRUE(SolidPixmap(size, color).save(path, "PNG"));
        return path;
    };
    // In the order of the picture indexes, which begin at 1: files[index - 1] belongs to index,
    // and files[3] is the mask.
    const QString files[] = {save("leave.png", kSize, kLeave), save("move.png", kSize, kMove),
                             save("down.png", kSize, kDown),
                             save("mask.png", QSize(24, 12), Qt::white),
                             save("background.png", QSize(7, 3), Qt::cyan)};

    ButtonFixture f;
    for (int index = TXImageButton::piMouseLeave; index <= TXImageButton::piBackGround; ++index)
        f.button->setPictureFileByIndex(index, files[index - 1]);
    // The fixture had set a mask of 20 by 10, so 24 by 12 shows that the file has taken its place.
    EXPECT_EQ(f.button->MaskSize(), QSize(24, 12));
    // The state pictures are 20 by 10, smaller than this mask, so the button is brought back to
    // the size that Shown reads at its centre.
    f.button->resize(kSize);
    ASSERT_TRUE(Expose(*f.host));
    f.Park();
    const Expect steps[] = {{Step::ShowLeave, kLeave, true, 0, 0},
                            {Step::MoveIn, kMove, false, 0, 0},
                            {Step::PressLeft, kDown, false, 0, 0},
                            {Step::ReleaseLeft, kMove, false, 1, 0},
                            {Step::MoveOut, kLeave, true, 1, 1}};
    for (const Expect& e : steps) {
        SCOPED_TRACE(static_cast<int>(e.step));
        f.Run(e.step);
        EXPECT_EQ(f.Shown(), e.shown);
        EXPECT_EQ(f.clicks, e.clicks);
    }
    // Now the mask itself is asked for and read, and it agrees with the size reported earlier.
    EXPECT_EQ(f.button->PictureMask().size(), QSize(24, 12));
    EXPECT_EQ(f.button->PictureBackGround().toImage().pixelColor(0, 0), QColor(Qt::cyan));

    // A picture given later replaces a file not yet read, and a file given later
    // replaces a picture.
    TXImageButton other(f.host.get());
    other.setPictureFileByIndex(TXImageButton::piMask, files[3]);
    other.setPictureMask(SolidPixmap(QSize(5, 5), Qt::white));
    // 24 by 12 here would mean that the file, still waiting to be read, had won over the picture
    // given after it.
    EXPECT_EQ(other.MaskSize(), QSize(5, 5));
    // Given the leave colour on purpose, so it can be told from the move colour in the file that
    // replaces it.
    other.setPictureMouseMove(SolidPixmap(kSize, kLeave));
    other.setPictureFileByIndex(TXImageButton::piMouseMove, files[1]);
    EXPECT_EQ(other.PictureMouseMove().toImage().pixelColor(0, 0), kMove);

    // A file that cannot be read is an empty picture, as an empty picture given.
    other.setPictureFileByIndex(TXImageButton::piMask, dir.filePath(QStringLiteral("none.png")));
    // The 5 by 5 mask from before must be gone too: a file that fails to load does not leave the
    // previous picture in place.
    EXPECT_TRUE(other.MaskSize().isEmpty());
    EXPECT_TRUE(other.PictureMask().isNull());
}

// --- keyboard and assistive tools ---

struct KeyCase {
    const char* name;
    Qt::Key key;
    QColor shownWhileDown;
    // The clicks are counted after the press and again after the release, because the keys differ
    // in which of the two makes the click.
    int clicksAfterPress;
    int clicksAfterRelease;
};

// Space acts like the mouse button: it shows the pressed picture while held and clicks on release.
// Return and Enter click at once on the press and leave the picture as it is.
TEST(ButtonKeyboard, SpaceAndEnterClick) {
    const KeyCase cases[] = {
        {"Space", Qt::Key_Space, kDown, 0, 1},
        {"Return", Qt::Key_Return, kLeave, 1, 1},
        {"Enter", Qt::Key_Enter, kLeave, 1, 1},
        {"OtherKey", Qt::Key_A, kLeave, 0, 0},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        ButtonFixture f;
        ASSERT_TRUE(Expose(*f.host));
        f.Park();
        f.Run(Step::ShowLeave);
        f.button->setFocus(Qt::OtherFocusReason);
        QTest::keyPress(f.button, c.key);
        EXPECT_EQ(f.Shown(), c.shownWhileDown);
        EXPECT_EQ(f.clicks, c.clicksAfterPress);
        QTest::keyRelease(f.button, c.key);
        EXPECT_EQ(f.clicks, c.clicksAfterRelease);
        if (c.key == Qt::Key_Space) {
            // The click comes while the release is being handled, before the normal picture
            // returns, as it does with the mouse.
            EXPECT_EQ(f.shownAtClick, kDown);
        }
        // The pointer is outside, so the button rests in its normal picture.
        EXPECT_EQ(f.Shown(), kLeave);
    }
}

// Losing the focus ends a held Space: the normal picture comes back and no click follows, even
// though the key is released later.
TEST(ButtonKeyboard, SpaceHeldWhileFocusLeavesDoesNotClick) {
    ButtonFixture f;
    // Needs no pictures or place of its own; it is just somewhere for the focus to go.
    auto* other = new TXImageButton(f.host.get());
    ASSERT_TRUE(Expose(*f.host));
    // Focus events only flow in the active window.
    f.host->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.host.get()));
    f.Park();
    f.Run(Step::ShowLeave);
    f.button->setFocus(Qt::OtherFocusReason);
    QTest::keyPress(f.button, Qt::Key_Space);
    other->setFocus(Qt::OtherFocusReason);
    // Sent to the other button because a real keyboard would deliver it there, to the widget that
    // has the focus by then.
    QTest::keyRelease(other, Qt::Key_Space);
    EXPECT_EQ(f.clicks, 0);
    EXPECT_EQ(f.Shown(), kLeave);
}

// The frame depends on how the focus arrived, by Tab and Backtab or by the pointer, and goes when
// the focus does. Tab leads from the fixture's button to the second one because that is the order
// they were created in.
TEST(ButtonKeyboard, TabReachesButtonsAndShowsFocusFrameOnlyForKeyboard) {
    ButtonFixture f;
    auto* second = new TXImageButton(f.host.get());
    second->setPictureMouseLeave(SolidPixmap(kSize, kLeave));
    second->setPictureMouseMove(SolidPixmap(kSize, kMove));
    // The first button ends at x = 69, so the two do not overlap and the corner pixels read below
    // belong to one button each.
    second->setGeometry(QRect(QPoint(100, 30), kSize));
    second->ShowLeavePicture();
    ASSERT_TRUE(Expose(*f.host));
    f.Park();
    f.host->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.host.get()));
    f.Run(Step::ShowLeave);

    // The frame runs along the edge, so the corner pixel shows it, while the centre that Shown
    // reads would not.
    const QPoint corner(0, 0);
    const QColor highlight = f.button->palette().color(QPalette::Highlight);
    // If the palette's highlight were the picture's own colour, the checks could not tell a frame
    // from none.
    ASSERT_NE(highlight, kLeave);

    // Starts from a focus that came by mouse, so the first frame to appear is the one Tab brings.
    f.button->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(f.host.get(), Qt::Key_Tab);
    EXPECT_TRUE(second->hasFocus());
    EXPECT_EQ(ScreenColor(*second, corner), highlight);
    EXPECT_EQ(ScreenColor(*f.button, corner), kLeave);

    QTest::keyClick(f.host.get(), Qt::Key_Backtab);
    EXPECT_TRUE(f.button->hasFocus());
    EXPECT_EQ(ScreenColor(*f.button, corner), highlight);
    EXPECT_EQ(ScreenColor(*second, corner), kLeave);

    // A pointer click takes the focus without the keyboard frame.
    QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(second->hasFocus());
    // The pointer is over the button after the click, so its corner has the move picture's colour
    // and not the highlight.
    EXPECT_EQ(ScreenColor(*second, corner), kMove);
}

// What a screen reader gets: the button's role, a name, and a press action that clicks without
// pointer or key. The name is the accessible name, or the tool tip when that is empty; with both
// set, as in the first case, the tool tip does not count.
TEST(ButtonAccessibility, ButtonRoleNameAndPressAction) {
    struct Case {
        const char* accessibleName;
        const char* toolTip;
        const char* expectedName;
    };
    const Case cases[] = {
        {"Close", "Exit", "Close"},
        {"", "Exit", "Exit"},
        {"Start", "", "Start"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expectedName);
        ButtonFixture f;
        f.button->setAccessibleName(QString::fromUtf8(c.accessibleName));
        f.button->setToolTip(QString::fromUtf8(c.toolTip));
        // QAccessible keeps and owns the interface, so it is not deleted here.
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(f.button);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->role(), QAccessible::Button);
        EXPECT_EQ(iface->text(QAccessible::Name), QString::fromUtf8(c.expectedName));
        EXPECT_TRUE(iface->state().focusable);
        QAccessibleActionInterface* actions = iface->actionInterface();
        // The pointer is used right below, so a null has to end the test here and not crash it.
        ASSERT_NE(actions, nullptr);
        EXPECT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
        actions->doAction(QAccessibleActionInterface::pressAction());
        // The action goes through the same clicked signal as mouse and keyboard, and raises it
        // exactly once.
        EXPECT_EQ(f.clicks, 1);
    }
}

}  // namespace
