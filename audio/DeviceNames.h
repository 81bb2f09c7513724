// The devices' names as a component reads and keeps them, by device index.
#pragma once

#include "System.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

// All names in one buffer, each found by where it ends: names as they are read, one after another.
class TDeviceNameList {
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

    friend bool operator==(const TDeviceNameList& a, const TDeviceNameList& b)
    {
        return a.ends_ == b.ends_ && a.text_ == b.text_;
    }

private:
    UnicodeString text_;
    std::vector<std::uint32_t> ends_;
};

// The names a component keeps: an exact copy of a list, never changed afterwards, which copies
// share. Every component keeps every device's name and the window makes a component per device,
// so n devices make n × n names: 256 devices kept 1.6 MB of names, whose first touch cost more
// than reading them did. Components holding equal names can hold one copy (Share).
class TDeviceNames {
public:
    TDeviceNames() = default;
    explicit TDeviceNames(const TDeviceNameList& list)
        : list_(list.empty() ? nullptr : std::make_shared<const TDeviceNameList>(list))
    {
    }

    std::size_t size() const { return list_ ? list_->size() : 0; }
    bool empty() const { return size() == 0; }
    std::u16string_view operator[](std::size_t index) const { return (*list_)[index]; }

    // Takes `other`'s copy in place of its own when the names are the same, in the same order.
    bool Share(const TDeviceNames& other)
    {
        if (list_ == other.list_)
            return true;
        if (!list_ || !other.list_ || !(*list_ == *other.list_))
            return false;
        list_ = other.list_;
        return true;
    }
    bool SharesWith(const TDeviceNames& other) const { return list_ && list_ == other.list_; }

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
    std::shared_ptr<const TDeviceNameList> list_;
};
