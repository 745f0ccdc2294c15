#pragma once
// The live sign-ins that wait for their store, and how a batch's outcome answers them: the prompts
// the store chose go to the sign-ins that asked for one, and each terminal gets the erase of its log
// that the store allows together with its prompts, in one hand-over to its link.

#include "LiveSignInCheck.h"
#include "Machine.h"

#include <QDateTime>
#include <functional>
#include <vector>

// A live sign-in not stored yet: the server's time of its arrival is its RecordTime.
struct TLiveRecord {
    TMachine *Machine; // none once its terminal was forgotten
    int UserID;
    QDateTime RecordTime;
    int PassType;
    QDateTime TerminalTime;   // the time the terminal keeps with the record in its log
    qint64 Number;            // the record's number in the terminal's log; 0: the terminal could not keep it
    bool Answered = false;    // its prompt was played while it waited
    bool PromptAsked = false; // the store under way chooses its prompt
};

// Sign-ins to answer, each with its prompt, in the order they came.
struct TPromptsToPlay {
    std::vector<TLiveRecord> Records;
    std::vector<TVoicePrompt> Prompts;
};

// The prompts of a batch's outcome, one for each of its records that asked for one, in their order:
// those of the records still to be answered at a terminal that is still there. Every ask is taken
// back.
TPromptsToPlay PromptsOfBatch(std::vector<TLiveRecord> &records, const std::vector<TVoicePrompt> &prompts);

// What one hand-over to a terminal's link carries: the erase of its log up to EraseUpTo (none at 0),
// then the prompts of its sign-ins.
struct TTerminalAnswers {
    TMachine *Machine = nullptr;
    qint64 EraseUpTo = 0;
    TPromptsToPlay Play;
};

// The hand-overs per terminal, in the list's order: each terminal's prompts of play, in their order,
// after the erase that eraseUpTo gives it (asked once of every terminal; none when unset). Only the
// terminals with something to hand over; sign-ins of terminals not in the list get nothing.
std::vector<TTerminalAnswers> AnswersPerTerminal(const TMachineList &machines, const TPromptsToPlay &play,
                                                 const std::function<qint64(TMachine &machine)> &eraseUpTo = {});
