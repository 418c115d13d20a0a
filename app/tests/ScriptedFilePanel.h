#pragma once

#include "FilePanel.h"

#include <QStringList>

#include <deque>
#include <vector>

namespace shelltest {

// An open panel that answers from a script, one answer per showing (cancel when none is left),
// and keeps what it was asked.
struct ScriptedFilePanel : FilePanel {
    std::deque<FilePanelResult> answers;
    std::vector<FilePanelOptions> shown;
    FilePanelResult runModal(const FilePanelOptions& options, QWidget*, const Validator&) override {
        shown.push_back(options);
        if (answers.empty()) {
            return {};
        }
        FilePanelResult answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void choose(const QStringList& paths) { answers.push_back({true, paths.value(0), paths}); }
};

} // namespace shelltest
