/*
 * Gives a standard control a role, name and description of the program's choosing when an
 * accessibility client asks for its client area. A window subclass catches WM_GETOBJECT, has the
 * system create its standard accessible object, and hands back a COM wrapper that replaces those
 * three answers and forwards the other accessibility calls. Each request gets a new wrapper with
 * the texts of that moment, so a later change of name reaches only later requests. Whenever no
 * wrapper can be supplied, the control's normal handling answers instead.
 */
#include "AccessibleControl.h"

#include "ComObj.h"

#include <commctrl.h>
#include <oleacc.h>

#include <atomic>
#include <utility>

namespace vcl::backend {

namespace {

// A text as a BSTR that the caller frees.
HRESULT CopyToBstr(const UnicodeString& text, BSTR* copy)
{
    // The length is passed explicitly, so the copy does not end at an embedded null. A null result
    // from the allocation means that memory ran out.
    if (!copy)
        return E_POINTER;
    *copy = SysAllocStringLen(AsWide(text.data()), static_cast<UINT>(text.size()));
    return *copy ? S_OK : E_OUTOFMEMORY;
}

// The system's accessible object for a control, with its own role, and its own name and
// description where it has them, put in their place. Everything else, the children included,
// is the system object's answer. The texts are copies: a screen reader may hold the object
// after the control is gone.
class NamedAccessible final : public IAccessible {
public:
    NamedAccessible(TComPtr<IAccessible> system, UnicodeString name, UnicodeString description,
                    long role)
        : system_(std::move(system)), name_(std::move(name)), description_(std::move(description)),
          role_(role)
    {
    }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        // IUnknown, IDispatch and IAccessible all yield the same pointer, which also keeps the
        // object's COM identity stable. For another interface the output is set to null, so the
        // caller holds no stale pointer.
        if (iid == __uuidof(IUnknown) || iid == __uuidof(IDispatch) ||
            iid == __uuidof(IAccessible)) {
            *object = static_cast<IAccessible*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // The decremented value is kept in a local because the members are gone after the delete.
        const ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }

    // IDispatch
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override
    {
        return system_->GetTypeInfoCount(count);
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override
    {
        return system_->GetTypeInfo(index, locale, info);
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale,
                                            DISPID* ids) override
    {
        return system_->GetIDsOfNames(iid, names, count, locale, ids);
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID locale, WORD flags,
                                     DISPPARAMS* parameters, VARIANT* result, EXCEPINFO* exception,
                                     UINT* argumentError) override
    {
        return system_->Invoke(id, iid, locale, flags, parameters, result, exception,
                               argumentError);
    }

    // IAccessible: role, name and description of the control itself are ours.
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override
    {
        // A question about a child, or an empty name, goes to the system object, which may find a
        // label of its own.
        if (!IsSelf(child) || name_.empty())
            return system_->get_accName(child, name);
        return CopyToBstr(name_, name);
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override
    {
        if (!IsSelf(child))
            return system_->get_accRole(child, role);
        if (!role)
            return E_POINTER;
        // VariantInit sets the type without freeing anything, which suits an output argument whose
        // old contents may be uninitialised.
        VariantInit(role);
        role->vt = VT_I4;
        role->lVal = role_;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override
    {
        return system_->get_accParent(parent);
    }
    HRESULT STDMETHODCALLTYPE get_accChildCount(long* count) override
    {
        return system_->get_accChildCount(count);
    }
    // Child objects are passed on unwrapped, so they report the system's own role and name.
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** object) override
    {
        return system_->get_accChild(child, object);
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override
    {
        return system_->get_accValue(child, value);
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* description) override
    {
        if (!IsSelf(child) || description_.empty())
            return system_->get_accDescription(child, description);
        return CopyToBstr(description_, description);
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override
    {
        return system_->get_accState(child, state);
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) override
    {
        return system_->get_accHelp(child, help);
    }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, long* topic) override
    {
        return system_->get_accHelpTopic(file, child, topic);
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* shortcut) override
    {
        return system_->get_accKeyboardShortcut(child, shortcut);
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* child) override
    {
        return system_->get_accFocus(child);
    }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* children) override
    {
        return system_->get_accSelection(children);
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override
    {
        return system_->get_accDefaultAction(child, action);
    }
    HRESULT STDMETHODCALLTYPE accSelect(long flags, VARIANT child) override
    {
        return system_->accSelect(flags, child);
    }
    HRESULT STDMETHODCALLTYPE accLocation(long* left, long* top, long* width, long* height,
                                          VARIANT child) override
    {
        return system_->accLocation(left, top, width, height, child);
    }
    HRESULT STDMETHODCALLTYPE accNavigate(long direction, VARIANT start, VARIANT* end) override
    {
        return system_->accNavigate(direction, start, end);
    }
    HRESULT STDMETHODCALLTYPE accHitTest(long x, long y, VARIANT* child) override
    {
        return system_->accHitTest(x, y, child);
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override
    {
        return system_->accDoDefaultAction(child);
    }
    // The new name goes to the system object and name_ stays as it is, so a name_ that is not
    // empty still wins in get_accName.
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT child, BSTR name) override
    {
        return system_->put_accName(child, name);
    }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR value) override
    {
        return system_->put_accValue(child, value);
    }

private:
    // Private, so that the object can only be destroyed through Release and must be created with
    // new.
    ~NamedAccessible() = default;

    static bool IsSelf(const VARIANT& child)
    {
        // The type is checked first, because lVal means something only for VT_I4. A variant of
        // another type counts as a child and is left to the system object.
        return child.vt == VT_I4 && child.lVal == CHILDID_SELF;
    }

    std::atomic<ULONG> references_{1};
    TComPtr<IAccessible> system_;
    UnicodeString name_;
    UnicodeString description_;
    long role_;
};

// The system identifies a subclass by window, procedure and this id, so installing and removing
// must use the same one. A second AccessibleControl on the same window would replace the first
// one's pointer.
constexpr UINT_PTR SubclassId = 1;

} // namespace

AccessibleControl::AccessibleControl(HWND control, long role) : control_(control), role_(role)
{
    // The window keeps a bare pointer to this object, so the object must not move while the
    // subclass is installed. The call must come from the thread that owns the window.
    SetWindowSubclass(control_, &SubclassProc, SubclassId, reinterpret_cast<DWORD_PTR>(this));
}

AccessibleControl::~AccessibleControl()
{
    // If the control was destroyed first, WM_NCDESTROY has already removed the subclass. Otherwise
    // it must go now, or the next WM_GETOBJECT would use a dead object.
    if (IsWindow(control_))
        RemoveWindowSubclass(control_, &SubclassProc, SubclassId);
}

LRESULT CALLBACK AccessibleControl::SubclassProc(HWND window, UINT message, WPARAM wParam,
                                                 LPARAM lParam, UINT_PTR, DWORD_PTR self)
{
    switch (message) {
    case WM_GETOBJECT:
        // The object id is a negative 32-bit number that may arrive in a 64-bit lParam without its
        // sign, so it is compared as a long. An answer of 0 falls through to DefSubclassProc.
        if (static_cast<long>(lParam) == OBJID_CLIENT)
            if (const LRESULT answer =
                    reinterpret_cast<AccessibleControl*>(self)->AnswerGetObject(wParam, lParam))
                return answer;
        break;
    case WM_NCDESTROY:
        // A subclass has to be removed before its window is gone; the message itself still travels
        // on to the control below.
        RemoveWindowSubclass(window, &SubclassProc, SubclassId);
        break;
    default:
        break;
    }
    return DefSubclassProc(window, message, wParam, lParam);
}

// 0 leaves the answer to the system.
LRESULT AccessibleControl::AnswerGetObject(WPARAM wParam, LPARAM)
{
    TComPtr<IAccessible> system;
    if (FAILED(CreateStdAccessibleObject(control_, OBJID_CLIENT, __uuidof(IAccessible),
                                         system.receive_vpp())))
        return 0;
    TComPtr<IAccessible> named(new NamedAccessible(std::move(system), name_, description_, role_));
    const LRESULT answer = LresultFromObject(__uuidof(IAccessible), wParam, named.get());
    // A failure comes back as a negative HRESULT. It becomes 0, so that SubclassProc does not
    // return an error code to the client as if it were an object.
    return answer > 0 ? answer : 0;
}

} // namespace vcl::backend
