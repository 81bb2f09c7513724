// Components, the generic list, and hidden windows bound to an object's window method.
#pragma once

#include "Messages.h"
#include "System.h"

#include <functional>
#include <memory>
#include <vector>

enum class TComponentStateFlag : unsigned { csDesigning = 1u << 0, csDestroying = 1u << 1 };

// A non-visual component: it has an owner that frees it, a name, and a state that says
// whether it is being edited in a form designer rather than running.
class TComponent : public TObject {
public:
    explicit TComponent(TComponent* owner);
    ~TComponent() override;

    TComponent* Owner() const { return owner_; }
    const UnicodeString& Name() const { return name_; }
    // Controls also give their name to the platform's accessibility services.
    virtual void SetName(UnicodeString name) { name_ = std::move(name); }

    bool IsDesigning() const { return hasState(TComponentStateFlag::csDesigning); }
    bool IsDestroying() const { return hasState(TComponentStateFlag::csDestroying); }
    // Marks this component and those it owns as being edited in a designer.
    void SetDesigning(bool designing);

    int ComponentCount() const { return static_cast<int>(components_.size()); }
    TComponent* Components(int index) const;

private:
    bool hasState(TComponentStateFlag flag) const
    {
        return (state_ & static_cast<unsigned>(flag)) != 0;
    }
    void insertComponent(TComponent* child);
    void removeComponent(TComponent* child);

    TComponent* owner_;
    UnicodeString name_;
    unsigned state_ = 0;
    std::vector<TComponent*> components_;
};

// A growable list of references that does not own its items.
template <class T> class TList {
public:
    int Add(T item)
    {
        items_.push_back(item);
        return static_cast<int>(items_.size()) - 1;
    }
    int Count() const { return static_cast<int>(items_.size()); }
    T Items(int index) const
    {
        if (index < 0 || index >= Count())
            throw EArgumentOutOfRangeException();
        return items_[static_cast<std::size_t>(index)];
    }
    T operator[](int index) const { return Items(index); }
    // Index of the item by identity, -1 when it is not in the list.
    int IndexOf(T item) const
    {
        for (std::size_t i = 0; i < items_.size(); ++i)
            if (items_[i] == item)
                return static_cast<int>(i);
        return -1;
    }
    void Clear() { items_.clear(); }

private:
    std::vector<T> items_;
};

using TWndMethod = std::function<void(TMessage&)>;

// The window class of the hidden windows that AllocateHWnd makes.
inline constexpr char16_t HiddenWindowClass[] = u"TMessageOnlyWindow";

// A message-only window of the calling thread whose messages go to `method`. Messages posted to
// it from any thread arrive in order on the creating thread. The method runs from a copy, so it
// may deallocate its own window; any exception it raises is shown in the error box. A method
// that passes WM_CLOSE on to DefWindowProcW lets any program end the window.
HWND AllocateHWnd(TWndMethod method);
// Destroys a window made by AllocateHWnd; messages still queued for it are dropped.
void DeallocateHWnd(HWND window);
