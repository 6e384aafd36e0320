// SPDX-License-Identifier: MIT
#pragma once
// The screen as shown: the graphics layer laid over the rendered text layer.
#include <QImage>

// Compose the graphics layer over the text layer into `out` (sized like
// `text`): where a graphics pixel is black the text pixel shows, any other
// colour covers it.
void ComposeLayers(const QImage& text, const QImage& gfx, QImage& out);
