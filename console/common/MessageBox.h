#pragma once
// Every message box of the console goes through here. Tests pre-answer the next
// box (SetNextAnswer) so that a modal question never blocks them; a child process
// started by a test is answered through $ORVANE_MESSAGEBOX_ANSWER ("Ok", "Yes" or
// "No"), and then prints the box on stderr instead of showing it.
#include <QString>
#include <optional>

class QWidget;

class MessageBox {
public:
    enum class Icon { Error, Information, Warning, Question };
    // YesNoDefaultNo: Yes and No with No as the default button, for a question
    // whose Yes loses data.
    enum class Buttons { Ok, YesNo, YesNoDefaultNo };
    enum class Answer { Ok, Yes, No };

    static Answer Show(QWidget* parent, const QString& caption, const QString& text, Icon icon, Buttons buttons);

    // Test hook: the next box is not shown and returns this answer. Answers set
    // one after the other answer the boxes in that order.
    static void SetNextAnswer(Answer answer);
    static void ClearAnswers();
    // Text of the last box asked for (shown or answered by the hook).
    static QString LastText();
    static int Count();  // boxes asked for since the start of the process
};
