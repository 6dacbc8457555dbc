// kexcore/dialogs/com_controls.cpp - COMCONTROL: an automation control hosted in a dialog window
// of class KexComWin (a minimal container: client site, in-place site and frame), its object
// handed to the script by DialogObject, and its events delivered to the callback as event 14.
#include <windows.h>

#include <ocidl.h>
#include <ole2.h>

#include <new>
#include <string>

#include "automation/automation.h"
#include "core/error_detail.h"
#include "core/value.h"
#include "dialogs.h"
#include "runtime.h"

namespace kex::dialogs {

// Hosts an automation control in a child window of class kHostClass and lets the script reach it.
// hostComControl creates the object by the control's variable name, gives it a Site as client and
// in-place site, and activates it over the host window's client area. It also stores the
// HostedControl in the window's user data, where hostWindowProc finds it to resize the control.
// dialogObject hands the object to the script, adds or removes event listeners, and reads the
// arguments of the event that onControlEvent is passing through deliverEvent as kEventAutomation.
// releaseHostedControls undoes each hosting.
constexpr wchar_t kHostClass[] = L"KexComWin";

namespace {

// The container side of one hosted control (client site and in-place site, the extended one
// that some controls insist on). It is its own in-place frame: the dialog has no menus, tool
// space or status line to share.
class Site final : public IOleClientSite, public IOleInPlaceSiteEx, public IOleInPlaceFrame {
  public:
    // The window is held as a plain handle with no ownership; the site's own reference count
    // starts at 1, held through HostedControl::site.
    explicit Site(HWND window) : window_(window) {}
    Site(const Site&) = delete;
    Site& operator=(const Site&) = delete;

    // Each interface asked for maps to the base class that implements it. Every successful query
    // adds a reference that the caller must release.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out)
            return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleClientSite))
            *out = static_cast<IOleClientSite*>(this);
        else if (IsEqualIID(iid, IID_IOleWindow) || IsEqualIID(iid, IID_IOleInPlaceSite) ||
                 IsEqualIID(iid, IID_IOleInPlaceSiteEx))
            *out = static_cast<IOleInPlaceSiteEx*>(this);
        else if (IsEqualIID(iid, IID_IOleInPlaceUIWindow) || IsEqualIID(iid, IID_IOleInPlaceFrame))
            *out = static_cast<IOleInPlaceFrame*>(this);
        else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references_); }
    // The destructor is private, so the site can end only through the last Release.
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG left = --references_;
        if (left == 0)
            delete this;
        return static_cast<ULONG>(left);
    }

    // IOleClientSite: the dialog keeps no documents; nothing is saved or linked.
    HRESULT STDMETHODCALLTYPE SaveObject() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker** out) override {
        if (out)
            *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer** out) override {
        if (out)
            *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE ShowObject() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnShowWindow(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() override { return E_NOTIMPL; }

    // IOleWindow (of the site and of the frame alike).
    HRESULT STDMETHODCALLTYPE GetWindow(HWND* out) override {
        if (!out)
            return E_POINTER;
        *out = window_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

    // IOleInPlaceSite: the control lives in the whole client area of the host window.
    HRESULT STDMETHODCALLTYPE CanInPlaceActivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnInPlaceActivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnUIActivate() override { return S_OK; }
    // Gives the control this site as its frame, with a reference it must release, and no separate
    // document window. Position and clip are both the host window's whole client area, and the
    // reported frame window is the top-level ancestor.
    HRESULT STDMETHODCALLTYPE GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** doc,
                                               LPRECT position, LPRECT clip,
                                               LPOLEINPLACEFRAMEINFO info) override {
        if (!frame || !doc || !position || !clip || !info)
            return E_POINTER;
        *frame = static_cast<IOleInPlaceFrame*>(this);
        AddRef();
        *doc = nullptr;
        GetClientRect(window_, position);
        *clip = *position;
        info->fMDIApp = FALSE;
        info->hwndFrame = GetAncestor(window_, GA_ROOT);
        info->haccel = nullptr;
        info->cAccelEntries = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Scroll(SIZE) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnUIDeactivate(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnInPlaceDeactivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE DiscardUndoState() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE DeactivateAndUndo() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnPosRectChange(LPCRECT) override { return S_OK; }
    // IOleInPlaceSiteEx: the dialog never redraws for the control's sake.
    HRESULT STDMETHODCALLTYPE OnInPlaceActivateEx(BOOL* noRedraw, DWORD) override {
        if (noRedraw)
            *noRedraw = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnInPlaceDeactivateEx(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE RequestUIActivate() override { return S_OK; }

    // IOleInPlaceUIWindow and IOleInPlaceFrame: no border space, menus or status line.
    HRESULT STDMETHODCALLTYPE GetBorder(LPRECT) override { return INPLACE_E_NOTOOLSPACE; }
    HRESULT STDMETHODCALLTYPE RequestBorderSpace(LPCBORDERWIDTHS) override {
        return INPLACE_E_NOTOOLSPACE;
    }
    HRESULT STDMETHODCALLTYPE SetBorderSpace(LPCBORDERWIDTHS) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE RemoveMenus(HMENU) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetStatusText(LPCOLESTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE EnableModeless(BOOL) override { return S_OK; }
    // S_FALSE tells the control the site handled no accelerator, so the key goes on unhandled.
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }

  private:
    ~Site() = default;
    HWND window_;
    LONG references_ = 1;
};

} // namespace

// One hosted control: its object as the script sees it, its OLE interfaces, and the arguments
// of the event being delivered.
struct HostedControl {
    DialogRecord* dialog = nullptr;
    int control = -1; // index in the dialog's controls
    // The script's value holding the control object; dialogObject request 1 copies it out.
    core::Value object{};
    // Obtained by QueryInterface in hostComControl and released in releaseHostedControls.
    IOleObject* ole = nullptr;
    // Null when the control offers no in-place object; resizing the host window then leaves the
    // control as it is.
    IOleInPlaceObject* inPlace = nullptr;
    Site* site = nullptr;
    core::Value* eventArguments = nullptr; // borrowed while an event is delivered
    // The number of entries behind eventArguments, 0 outside delivery; request 4 of dialogObject
    // accepts indexes 1 to this.
    int eventArgumentCount = 0;
};

namespace {

// Messages can arrive before the user data is set, so hosted may be null; such messages, and any
// other than focus and size for an in-place object, go to the default procedure.
LRESULT CALLBACK hostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* hosted = reinterpret_cast<HostedControl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_SETFOCUS) { // the focus belongs to the control's own window
        if (HWND child = GetWindow(window, GW_CHILD))
            SetFocus(child);
        return 0;
    }
    if (message == WM_SIZE && hosted && hosted->inPlace) {
        // WM_SIZE carries the new client width and height in the low and high words of lParam, so
        // the control fills the window from its top-left corner.
        RECT area{0, 0, LOWORD(lParam), HIWORD(lParam)};
        hosted->inPlace->SetObjectRects(&area, &area);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Runs as the listener registered by dialogObject request 2. The event name becomes the detail
// text and the argument count the detail number. The arguments are lent only for the length of
// deliverEvent, so the callback can read them through request 4. The answer is applied with no
// default action.
void onControlEvent(void* context, const char* event, int count, core::Value* arguments) {
    auto* hosted = static_cast<HostedControl*>(context);
    DialogRecord* d = hosted->dialog;
    if (d->closed)
        return;
    hosted->eventArguments = arguments;
    hosted->eventArgumentCount = count;
    const int32_t answer = deliverEvent(d, kEventAutomation, hosted->control, event, count);
    hosted->eventArguments = nullptr;
    hosted->eventArgumentCount = 0;
    answerEvent(d, answer, nullptr, hosted->control);
}

// Raises the given error with the control's variable name as detail and returns false for the
// caller to pass on; the HostedControl stays linked, so releaseHostedControls still frees whatever
// was made.
bool notHosted(BDS* bds, uint16_t code, const ControlRecord& c) {
    bds->err.code = 0; // the creation's own failure is replaced by the dialog's error
    core::raiseWithDetail(bds, code, "%s", scriptFromUtf8(bds, c.def.variable).c_str());
    return false;
}

} // namespace

// Registers the host class process-wide; a class that already exists also counts as success, so a
// repeat call returns true.
bool registerHostClass() {
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.style = CS_GLOBALCLASS;
    cls.lpfnWndProc = hostWindowProc;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    cls.lpszClassName = kHostClass;
    return RegisterClassExW(&cls) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// c must be an element of d->controls whose host window already exists; the control index comes
// from its place in that vector, e.g. the fourth control gives index 3.
bool hostComControl(DialogRecord* d, ControlRecord* c) {
    BDS* bds = d->bds;
    auto* hosted = new (std::nothrow) HostedControl;
    if (!hosted)
        return setError(bds, kErrOutOfVariables), false;
    hosted->dialog = d;
    hosted->control = static_cast<int>(c - d->controls.data());
    hosted->object = core::emptyValue();
    // Linked before any step can fail, so that releaseHostedControls can free partial work.
    c->hosted = hosted;
    const std::u16string name = utf16(c->def.variable);
    if (name.empty() || !automation::createByName(bds, name.c_str(), nullptr, &hosted->object))
        return notHosted(bds, kErrControlCreate, *c);
    IUnknown* object = automation::objectOf(bds, &hosted->object);
    if (!object ||
        FAILED(object->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&hosted->ole))))
        return notHosted(bds, kErrControlHost, *c);
    hosted->site = new (std::nothrow) Site(c->window);
    if (!hosted->site)
        return setError(bds, kErrOutOfVariables), false;
    // Set before activation so hostWindowProc can reach the record from then on; until inPlace is
    // set, size messages still fall to the default procedure.
    SetWindowLongPtrW(c->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(hosted));
    hosted->ole->SetClientSite(hosted->site);
    IPersistStreamInit* persist = nullptr;
    // Controls that support stream persistence start as new with no saved state; others skip this
    // step.
    if (SUCCEEDED(
            object->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist)))) {
        persist->InitNew();
        persist->Release();
    }
    RECT area;
    GetClientRect(c->window, &area);
    // In-place activation is tried first. A control that refuses it is still accepted if it can be
    // shown, and hosting fails only when both verbs fail.
    if (FAILED(hosted->ole->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, hosted->site, 0, c->window,
                                   &area)) &&
        FAILED(hosted->ole->DoVerb(OLEIVERB_SHOW, nullptr, hosted->site, 0, c->window, &area)))
        return notHosted(bds, kErrControlHost, *c);
    // When present, the in-place object gets the client area now and on each later WM_SIZE.
    if (SUCCEEDED(object->QueryInterface(IID_IOleInPlaceObject,
                                         reinterpret_cast<void**>(&hosted->inPlace))))
        hosted->inPlace->SetObjectRects(&area, &area);
    return true;
}

// For each hosted control, unlinks the record from the control and its window so late messages
// find nothing, and removes this record's listeners with no event name given. It then deactivates
// and closes the OLE object without saving, drops the site and the script's object value, and
// frees the record. Controls that were never hosted are skipped.
void releaseHostedControls(DialogRecord* d) {
    for (ControlRecord& c : d->controls) {
        HostedControl* hosted = c.hosted;
        if (!hosted)
            continue;
        c.hosted = nullptr;
        if (c.window)
            SetWindowLongPtrW(c.window, GWLP_USERDATA, 0);
        // The object is looked up only when the value holds one, since a failed creation leaves it
        // empty.
        if (IUnknown* object = (hosted->object.flags & KEX_VF_OBJECT)
                                   ? automation::objectOf(d->bds, &hosted->object)
                                   : nullptr)
            automation::listenerRemove(d->bds, object, nullptr, hosted);
        if (hosted->inPlace) {
            hosted->inPlace->InPlaceDeactivate();
            hosted->inPlace->Release();
        }
        if (hosted->ole) {
            hosted->ole->Close(OLECLOSE_NOSAVE);
            // The client site is cleared before the object is released, so the object lets go of
            // the Site before the Site's own reference is dropped.
            hosted->ole->SetClientSite(nullptr);
            hosted->ole->Release();
        }
        if (hosted->site)
            hosted->site->Release();
        core::valueRelease(d->bds, &hosted->object);
        delete hosted;
    }
}

// Checks the dialog handle, the control number, the request range 1 to 4, and that the control is
// a hosted COMCONTROL, raising its own error for each. Request 1 copies the object out, 2
// subscribes to the named event, 3 unsubscribes (passing no event name when text is empty), and 4
// copies argument index of the event now being delivered.
bool dialogObject(BDS* bds, int32_t handle, int32_t number, int32_t request,
                  const std::string& text, int32_t index, core::Value* out) {
    DialogRecord* d = dialogOf(reinterpret_cast<HWND>(static_cast<intptr_t>(handle)));
    if (!d) {
        core::raiseWithDetail(bds, kErrControlNumber, "Dialog handle %d", handle);
        return false;
    }
    ControlRecord* c = controlByNumber(d, number);
    if (!c || !c->window) {
        core::raiseWithDetail(bds, kErrControlNumber, "--> %d", number);
        return false;
    }
    if (request < 1 || request > 4) {
        core::raiseWithDetail(bds, kErrRequest, "--> %d", request);
        return false;
    }
    HostedControl* hosted = c->hosted;
    if (c->def.type != kComControl || !hosted) {
        core::raiseWithDetail(bds, kErrRequestType, "--> %d", request);
        return false;
    }
    switch (request) {
    case 1:
        return core::valueCopy(bds, out, &hosted->object);
    case 2:
    case 3: {
        IUnknown* object = automation::objectOf(bds, &hosted->object);
        if (!object)
            return false;
        const std::string event = scriptFromUtf8(bds, text);
        const bool done =
            request == 2
                ? automation::listenerAdd(bds, object, event.c_str(), onControlEvent, hosted)
                : automation::listenerRemove(bds, object, event.empty() ? nullptr : event.c_str(),
                                             hosted);
        if (!done)
            return false;
        // Sets the kEventAutomation flag that deliverEvent checks, so the callback receives these
        // events; unsubscribing leaves the flag set.
        if (request == 2)
            d->events[kEventAutomation] = 1; // subscribing asks for the events
        core::valueInitInt(out, 1);
        return true;
    }
    default: // 4: an argument of the event being delivered
        if (!hosted->eventArguments || index < 1 || index > hosted->eventArgumentCount) {
            core::raiseWithDetail(bds, kErrEventArgument, "--> %d", index);
            return false;
        }
        // index counts from 1: index 1 copies the first event argument.
        return core::valueCopy(bds, out, &hosted->eventArguments[index - 1]);
    }
}

} // namespace kex::dialogs
