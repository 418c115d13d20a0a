#pragma once

#include "ProgressContainerView.h"

class ProfilingProgressIndicator;

// The collecting face: the turning ring and "Collecting logs..." or, while the folder is being
// zipped, "Zipping logs...".
class ProfilingProgressView : public ProgressContainerView {
    Q_OBJECT
public:
    ProfilingProgressView(std::function<void()> cancelAction, bool isZipping, QWidget* parent = nullptr);

    void setZipping(bool isZipping);
    static QString textFor(bool isZipping);
};
