#pragma once

#include "ui_challenge.h"
#include "userclass.h"

#include <QDialog>

class ClientTable;
class UserModel;

// Picks the challenge level (1 to 4) that becomes the current user's
// default. exec() returns the level after Ok, -1 after Cancel and 0 when the
// dialog is left with Escape; only Ok stores anything.
class Challenge : public QDialog
{
    Q_OBJECT
public:
    // The table is not used: the user model stores the user.
    Challenge(ClientTable *table, UserModel *model, ChallengeLevel level, QWidget *parent);

    ChallengeLevel level;

    Ui_ChallengeClass ui;

public slots:
    void onAccepted();
    void onRejected();

private:
    // The radio buttons by level, 1 to 4 at indexes 0 to 3.
    QRadioButton *button(ChallengeLevel level) const;

    UserModel *userModel;
    int userIndex;
};
