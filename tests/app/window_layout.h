// The layout's answer for a real window, for tests that check the window applies it.
#pragma once

#include <QString>
#include <QWidget>

#include <cstddef>

#include "layout.h"
#include "xComponent.h"

namespace shelltest {

// Where the layout puts each control of `window` from the window's size and its
// controls' bounds as they stand (a picture button at its mask picture's size): for a
// window the layout has placed, where they stand already. Null controls of the hidden
// panels keep the designed bounds.
inline layout::Bounds LayoutOf(const QWidget& window) {
    layout::Input in;
    in.W = window.width();
    in.H = window.height();
    for (std::size_t i = 0; i < layout::kControlCount; ++i) {
        const auto id = static_cast<layout::Id>(i);
        const auto* control = window.findChild<QWidget*>(QString::fromLatin1(layout::Name(id)));
        if (!control)
            continue;
        if (id == layout::Id::Image_ProductDoc)
            in.productDocVisible = !control->isHidden();
        QRect bounds = control->geometry();
        if (const auto* button = qobject_cast<const TXImageButton*>(control))
            bounds.setSize(button->MaskSize());
        in.bounds[id] = bounds;
    }
    return layout::Compute(in);
}

}  // namespace shelltest
