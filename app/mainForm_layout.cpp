// TForm_Main::Resize: reads every control the layout names, lets layout::Compute place
// them and applies the result.
#include "generatorPanel.h"
#include "layout.h"
#include "mainForm.h"
#include "xComponent.h"

QWidget* TForm_Main::LayoutControl(layout::Id id) {
    // Looked up by name once: the layout's table is the one list of the controls it
    // places, so a control added there needs nothing here. AddHiddenPanels looks again.
    if (layoutControls_.empty()) {
        layoutControls_.resize(layout::kControlCount);
        for (std::size_t i = 0; i < layout::kControlCount; ++i) {
            const char* name = layout::Name(static_cast<layout::Id>(i));
            layoutControls_[i] = findChild<QWidget*>(QString::fromLatin1(name));
            Q_ASSERT_X(layoutControls_[i] || !generator_, "TForm_Main::LayoutControl", name);
        }
    }
    return layoutControls_[static_cast<std::size_t>(id)];
}

void TForm_Main::PlaceControls() {
    layout::Input in;
    in.W = width();
    in.H = height();
    in.productDocVisible = !Image_ProductDoc->isHidden();
    for (std::size_t i = 0; i < layout::kControlCount; ++i) {
        const auto id = static_cast<layout::Id>(i);
        const QWidget* const control = LayoutControl(id);
        if (!control)
            continue;  // a hidden panel's, not yet created: no rule of the others reads it
        QRect bounds = control->geometry();
        // A picture button takes its mask picture's size.
        if (const auto* button = qobject_cast<const TXImageButton*>(control))
            bounds.setSize(button->MaskSize());
        in.bounds[id] = bounds;
    }

    const layout::Bounds placed = layout::Compute(in);

    for (std::size_t i = 0; i < layout::kControlCount; ++i) {
        const auto id = static_cast<layout::Id>(i);
        if (QWidget* const control = LayoutControl(id); control && layout::IsPlaced(id))
            control->setGeometry(placed[id]);
    }
}

void TForm_Main::Resize() {
    PlaceControls();
    // Placed from Start and the loop group, which have just moved.
    if (generator_)
        generator_->ShowFrequencyWarning();
    PlaceNowPlaying();
    ImageButton_Measure->setGeometry(ImageButton_HeadPhone->geometry());
    ImageButton_Measure->ShowLeavePicture();

    // The title strip is rebuilt all white; activation puts the title picture back.
    Image_Title->setFadeEndColor(clWhite);
    Image_Title->setFadeStartColor(Image_Title->FadeEndColor());
    Image_Title->setBorderTopColor(TXImage::NoBorder);
    Image_Title->setBorderLeftColor(TXImage::NoBorder);
    Image_Title->setBorderRightColor(TXImage::NoBorder);
    Image_Title->setBorderBottomColor(Image_Title->FadeEndColor());
    Image_Title->RefreshPicture();

    // Every picture button rests after a resize, whatever picture the mouse left on it.
    for (std::size_t i = 0; i < layout::kControlCount; ++i) {
        if (auto* button = qobject_cast<TXImageButton*>(LayoutControl(static_cast<layout::Id>(i))))
            button->ShowLeavePicture();
    }
}
