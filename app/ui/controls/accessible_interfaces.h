// What assistive technology is told about the window's own controls.
//
// install() adds, once per program, the accessible interfaces Qt lacks here:
// a combo box with an accessible name is named by it ("Day"), where Qt on
// this platform names it by its current item ("Sunday") and leaves the title
// to the label; a LineLimitedLabel reads as static text named by its whole
// text, not as an empty container.
#pragma once

class QWidget;

namespace dustlark::AccessibleInterfaces {

void install();

// Tells assistive technology that the widget's accessible name changed, so a
// screen reader reads the new one out (the status line's outcome).
void announceNameChange(QWidget* widget);

}  // namespace dustlark::AccessibleInterfaces
