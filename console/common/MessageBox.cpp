/*
 * Shows a message box and offers two ways to answer it without a window. Show first takes a queued
 * answer from SetNextAnswer, then an answer named by ORVANE_MESSAGEBOX_ANSWER, and only otherwise
 * runs a modal QMessageBox. Every call records its text and increments a count, which LastText and
 * Count report.
 */
#include "console/common/MessageBox.h"

#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <deque>

namespace {

// The GUI thread is the only caller; these are the hook's state.
std::deque<MessageBox::Answer> g_nextAnswers;
QString g_lastText;
int g_count = 0;

std::optional<MessageBox::Answer> AnswerFromEnvironment(MessageBox::Buttons buttons) {
    const char* value = std::getenv("ORVANE_MESSAGEBOX_ANSWER");
    // An unset or empty value means there is no preset answer.
    if (value == nullptr || *value == '\0') return std::nullopt;
    const QString answer = QString::fromUtf8(value).toLower();
    // An OK-only box always answers Ok, whatever the value. For Yes/No, only "yes" in any letter
    // case gives Yes; any other value gives No.
    if (buttons == MessageBox::Buttons::Ok) return MessageBox::Answer::Ok;
    return answer == QLatin1String("yes") ? MessageBox::Answer::Yes : MessageBox::Answer::No;
}

}  // namespace

MessageBox::Answer MessageBox::Show(QWidget* parent, const QString& caption, const QString& text, Icon icon,
                                    Buttons buttons) {
    g_lastText = text;
    ++g_count;
    // Queued answers go first in, first out, one per call, and take precedence over the
    // environment.
    if (!g_nextAnswers.empty()) {
        const Answer answer = g_nextAnswers.front();
        g_nextAnswers.pop_front();
        return answer;
    }
    if (auto answer = AnswerFromEnvironment(buttons)) {
        // The caption and text are printed so that a run without windows still shows what was
        // asked.
        std::fprintf(stderr, "message box: %s: %s\n", caption.toUtf8().constData(), text.toUtf8().constData());
        std::fflush(stderr);
        return *answer;
    }
    QMessageBox box(parent);
    box.setObjectName(QStringLiteral("MessageBox"));
    box.setWindowTitle(caption);
    box.setText(text);
    // Any icon not named here is shown as a warning.
    box.setIcon(icon == Icon::Error         ? QMessageBox::Critical
                : icon == Icon::Information ? QMessageBox::Information
                : icon == Icon::Question    ? QMessageBox::Question
                                            : QMessageBox::Warning);
    if (buttons == Buttons::Ok) {
        box.setStandardButtons(QMessageBox::Ok);
        box.exec();
        return Answer::Ok;
    }
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    // YesNoDefaultNo makes No the default button; every other Yes/No kind defaults to Yes.
    box.setDefaultButton(buttons == Buttons::YesNoDefaultNo ? QMessageBox::No : QMessageBox::Yes);
    // Closing the box any way other than Yes counts as No.
    return box.exec() == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

void MessageBox::SetNextAnswer(Answer answer) { g_nextAnswers.push_back(answer); }

void MessageBox::ClearAnswers() { g_nextAnswers.clear(); }

QString MessageBox::LastText() { return g_lastText; }

int MessageBox::Count() { return g_count; }
