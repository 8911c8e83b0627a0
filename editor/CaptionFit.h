#pragma once

#include <initializer_list>

class QLabel;

namespace stervan {

// The layout's sizes were made for a smaller system font than some platforms
// have: a caption that would be cut off at the platform's font gets a smaller
// size of that font, never below 6 points. A caption that fits keeps the
// platform's font untouched. The sizes tried are the platform's size less half
// points; the largest that fits is taken, as QFontMetricsF measures the text
// (the 6-point size when none fits). Each label's text and width must be set
// first.
void fitCaptions(std::initializer_list<QLabel*> labels);

}  // namespace stervan
