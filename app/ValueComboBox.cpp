#include "app/ValueComboBox.h"

#include <QStyleOptionComboBox>
#include <QStylePainter>

ValueComboBox::ValueComboBox(QWidget* parent) : QComboBox(parent) {}

ValueComboBox::~ValueComboBox() = default;

void ValueComboBox::paintEvent(QPaintEvent*)
{
    // As QComboBox paints itself, but the placeholder keeps the text colour: the style sheet gives the
    // list its colour, and with it a placeholder colour that no palette set on the list can replace.
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    if (currentIndex() < 0) {
        option.currentText = placeholderText();
    }
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}
