// The devices' names as a component keeps them, by device index.
#pragma once

#include "System.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// All names in one buffer, each found by where it ends. Every component keeps every device's
// name, and the window makes a component per device, so n devices make n × n names: as a string
// each, 256 devices made 65 536 allocations and 5 MB of heap, whose first touch cost more than
// reading the names did. A copy takes exactly the room its names need.
class TDeviceNames {
public:
    std::size_t size() const { return ends_.size(); }
    bool empty() const { return ends_.empty(); }
    std::u16string_view operator[](std::size_t index) const
    {
        const std::size_t start = index == 0 ? 0 : ends_[index - 1];
        return std::u16string_view(text_).substr(start, ends_[index] - start);
    }

    // Room for `count` names of `units` code units in all, when it is known before they come.
    void Reserve(std::size_t count, std::size_t units)
    {
        ends_.reserve(count);
        text_.reserve(units);
    }
    void Add(std::u16string_view name)
    {
        text_.append(name);
        ends_.push_back(static_cast<std::uint32_t>(text_.size()));
    }
    void Clear()
    {
        text_.clear();
        ends_.clear();
    }

    // A copy of each name, in order.
    std::vector<UnicodeString> ToVector() const
    {
        std::vector<UnicodeString> names;
        names.reserve(size());
        for (std::size_t i = 0; i < size(); ++i)
            names.emplace_back((*this)[i]);
        return names;
    }

private:
    UnicodeString text_;
    std::vector<std::uint32_t> ends_;
};
