// Diagnostics that keep what a routine reported, for the tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "numeric/diagnostics.hpp"

namespace tvp::test {

// Every warning of a call, kind and text, in order.
class WarningRecorder final : public Diagnostics {
public:
    using Warning = std::pair<WarningKind, std::string>;
    void warn(WarningKind kind, const std::string& text) override { warnings.push_back({kind, text}); }
    // The warnings of one kind, in order.
    std::vector<Warning> of(WarningKind kind) const {
        std::vector<Warning> out;
        for (const Warning& w : warnings)
            if (w.first == kind) out.push_back(w);
        return out;
    }
    std::vector<Warning> warnings;
};

}  // namespace tvp::test
