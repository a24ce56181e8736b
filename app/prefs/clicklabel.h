#pragma once

#include "kywidgets.h"

// The forgot-password link: a press anywhere on it marks it visited and
// opens the page, whether or not its link interaction is on.
class ClickLabel : public KyLabel
{
public:
    ClickLabel(const QString &text, QWidget *parent);
    ~ClickLabel() override;

protected:
    void mousePressEvent(QMouseEvent *event) override;
};
