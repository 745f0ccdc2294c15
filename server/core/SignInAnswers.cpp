/*
 * Matches a store's outcome to waiting live sign-ins and then groups it per terminal.
 * PromptsOfBatch pairs the outcome's prompts, in order, with the records that asked for one.
 * AnswersPerTerminal splits the pairs by terminal and adds each terminal's log erase.
 */
#include "SignInAnswers.h"

TPromptsToPlay PromptsOfBatch(std::vector<TLiveRecord> &records, const std::vector<TVoicePrompt> &prompts)
{
    TPromptsToPlay play;
    // Counts every asking record, including skipped ones, so prompts[asked] stays aligned with the
    // outcome's order.
    std::size_t asked = 0;
    for (TLiveRecord &record : records) {
        if (!record.PromptAsked)
            continue;
        record.PromptAsked = false;
        // A record answered meanwhile, or of a terminal forgotten meanwhile, keeps its place.
        if (record.Machine && !record.Answered && asked < prompts.size()) {
            play.Records.push_back(record);
            play.Prompts.push_back(prompts[asked]);
        }
        ++asked;
    }
    return play;
}

std::vector<TTerminalAnswers> AnswersPerTerminal(const TMachineList &machines, const TPromptsToPlay &play,
                                                 const std::function<qint64(TMachine &machine)> &eraseUpTo)
{
    std::vector<TTerminalAnswers> answers;
    for (const auto &item : machines.Items) {
        TMachine &machine = *item;
        // eraseUpTo runs for every terminal in the list, including those with no prompts.
        TTerminalAnswers answer{&machine, eraseUpTo ? eraseUpTo(machine) : 0, {}};
        for (std::size_t i = 0; i < play.Records.size(); ++i)
            if (play.Records[i].Machine == &machine) {
                answer.Play.Records.push_back(play.Records[i]);
                answer.Play.Prompts.push_back(play.Prompts[i]);
            }
        // A terminal with neither prompts nor an erase above 0 gets no hand-over.
        if (!answer.Play.Records.empty() || answer.EraseUpTo > 0)
            answers.push_back(std::move(answer));
    }
    return answers;
}
