/*
 * Lets the user pick one of four levels in a modal dialog. The constructor checks the radio button
 * of the level passed in; Ok reads the buttons back, stores the level through the user model and
 * ends the dialog with it as the result.
 */
#include "challenge.h"

#include "highdpi.h"
#include "usermodel.h"
#include "widgetstyle.h"

Challenge::Challenge(ClientTable *, UserModel *model, ChallengeLevel level, QWidget *parent)
    : QDialog(parent)
    , level(level)
    , userModel(model)
    , userIndex(model ? model->currentIdx() : -1)
{
    setWindowFlags((windowFlags() & ~Qt::WindowContextHelpButtonHint) | Qt::CustomizeWindowHint);
    setModal(true);
    ui.setupUi(this);

    for (QWidget *widget :
         {static_cast<QWidget *>(ui.label_4), static_cast<QWidget *>(ui.radioButton),
          static_cast<QWidget *>(ui.radioButton_2), static_cast<QWidget *>(ui.radioButton_3),
          static_cast<QWidget *>(ui.radioButton_4), static_cast<QWidget *>(ui.cancelOkBox)})
        WidgetStyle(widget, WidgetStyle::Body13, 13, QColor(0x33, 0x33, 0x33), nullptr, 0);
    KyHiDPI::rescaleGeometry(ui.cancelOkBox, HighDPIEngine::GeometryOnly);
    KyHiDPI::resize(this);

    if (QRadioButton *chosen = button(level))
        chosen->setChecked(true);

    connect(ui.cancelOkBox, &QDialogButtonBox::accepted, this, &Challenge::onAccepted);
    connect(ui.cancelOkBox, &QDialogButtonBox::rejected, this, &Challenge::onRejected);
}

// The buttons are numbered against the levels: level 1 is radioButton_4 and level 4 is
// radioButton. Other levels give null, so the constructor tests the result.
QRadioButton *Challenge::button(ChallengeLevel level) const
{
    switch (level) {
    case 1:
        return ui.radioButton_4;
    case 2:
        return ui.radioButton_3;
    case 3:
        return ui.radioButton_2;
    case 4:
        return ui.radioButton;
    }
    return nullptr;
}

void Challenge::onAccepted()
{
    // With no button checked, the loop leaves the level as it was passed in.
    for (ChallengeLevel candidate = 4; candidate >= 1; --candidate) {
        if (button(candidate)->isChecked()) {
            level = candidate;
            break;
        }
    }
    // The index dates from construction, so the level goes to the user who was current then.
    if (userModel)
        userModel->setDefaultChallenge(userIndex, level);
    done(level);
}

void Challenge::onRejected()
{
    done(-1);
}
