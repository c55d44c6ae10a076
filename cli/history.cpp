/*
 * Prints the kept history on stdout, as text or as JSON.
 */
#include <cstdio>

#include "commands.h"
#include "history.h"
#include "words.h"

namespace cli {

int RunHistory(const HistoryRequest& request) {
    const history::Contents contents = history::Read();
    // Only kNotKept ends the command early; a history in another access state is still printed.
    if (contents.status.access == history::Access::kNotKept) {
        std::fprintf(stderr, "kalvren: history: %s\n", Escaped(contents.status.reason).c_str());
        return kExitFailure;
    }
    const std::string text =
        request.json ? history::FormatJson(contents) : history::FormatText(contents);
    std::fputs(text.c_str(), stdout);
    return 0;
}

}  // namespace cli
