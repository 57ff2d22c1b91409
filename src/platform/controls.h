// The window's controls as small objects. On Windows each wraps a native control; in the
// stand-in each only keeps its state, which tests read and "click".
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace platform {

// What an event calls: a member function of the object that owns the controls (the form).
// Two pointers, where a general function object would bring its manager and copies along.
class Handler {
public:
    Handler() = default;
    template <auto Method, class T>
    static Handler Of(T* object) {
        return Handler([](void* self) { (static_cast<T*>(self)->*Method)(); }, object);
    }
    explicit operator bool() const { return call_ != nullptr; }
    void operator()() const {
        if (call_) call_(object_);
    }

private:
    Handler(void (*call)(void*), void* object) : call_(call), object_(object) {}
    void (*call_)(void*) = nullptr;
    void* object_ = nullptr;
};

struct Bounds {
    int left = 0, top = 0, width = 0, height = 0;
};

enum class ControlKind {
    Button,
    Label,
    Edit,
    Memo,
    RadioButton,
    ProgressBar,
    Picture,
    Bevel,
    Panel,
    Notebook,
    Page,
};

// Appearance options of a control; which ones apply depends on the kind.
enum ControlStyle : unsigned {
    kStyleNone = 0,
    kWordWrap = 1 << 0,      // label: wraps inside its box
    kAutoSize = 1 << 1,      // label: the box follows the text
    kTitleFont = 1 << 2,     // label: the header title
    kLinkStyle = 1 << 3,     // label: underlined link colour, hand cursor, clickable
    kReadOnly = 1 << 4,      // memo
    kIcon = 1 << 5,          // picture: an icon resource rather than a bitmap
    kWindowColour = 1 << 6,  // panel: window colour instead of button face
    kBottomLine = 1 << 7,    // bevel: the line lies at the top of its box (and so above the buttons)
};

// A control's kind, box, style and resource in one value made while compiling: the form places
// two dozen controls, each with one constant rather than six arguments. Box values from 0 to
// 2047, styles and resources below 256; others do not compile.
class Placement {
public:
    consteval Placement(ControlKind kind, Bounds box, unsigned style = kStyleNone, int resource = 0)
        : bits_(Field(static_cast<int>(kind), 0, 4) | Field(static_cast<int>(style), 4, 8) | Field(resource, 12, 8) |
                Field(box.left, 20, 11) | Field(box.top, 31, 11) | Field(box.width, 42, 11) |
                Field(box.height, 53, 11)) {}

    ControlKind Kind() const { return static_cast<ControlKind>(At(0, 4)); }
    unsigned Style() const { return static_cast<unsigned>(At(4, 8)); }
    int Resource() const { return At(12, 8); }
    Bounds Box() const { return {At(20, 11), At(31, 11), At(42, 11), At(53, 11)}; }

private:
    static void DoesNotFit();  // never defined: called only where a value does not fit
    static consteval std::uint64_t Field(int value, int shift, int width) {
        if (value < 0 || value >= 1 << width) DoesNotFit();
        return static_cast<std::uint64_t>(value) << shift;
    }
    int At(int shift, int width) const { return static_cast<int>(bits_ >> shift & ((1u << width) - 1)); }
    std::uint64_t bits_;
};

class Container;

class Control {
public:
    // The caption is copied (nullptr is none): a literal at each of the form's controls costs
    // less than a string made there.
    Control(Container& parent, ControlKind kind, Bounds bounds, const char16_t* caption = nullptr,
            unsigned style = kStyleNone, int resource = 0);
    Control(Container& parent, Placement placement);
    virtual ~Control();
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    ControlKind Kind() const { return kind_; }
    unsigned Style() const { return style_; }
    const Bounds& Box() const { return bounds_; }
    int Resource() const { return resource_; }
    Container& Parent() const { return parent_; }

    void SetCaption(const std::u16string& caption);
    // What the control shows now; edit boxes return what the user typed.
    std::u16string Caption() const;

    void SetVisible(bool visible);
    bool Visible() const { return visible_; }
    void SetEnabled(bool enabled);
    bool Enabled() const { return enabled_; }
    // Shown on screen: visible itself and inside visible containers.
    bool Showing() const;

    void SetFocus();
    bool Focused() const;
    // Can receive the focus with Tab.
    bool TabStop() const;

    // Radio buttons.
    void SetChecked(bool checked);
    bool Checked() const;
    // Buttons: the shield that says that what the button does needs an administrator's rights.
    void SetShield(bool shield) { SetChecked(shield); }
    bool Shield() const { return checked_; }

    // Progress bars.
    void SetMax(int max);
    int Max() const { return max_; }
    void SetPosition(int position);
    int Position() const { return position_; }
    void Repaint();

    // Handler of a click (buttons, radio buttons, link labels).
    Handler OnClick;
    // A click as the user makes it: only on a showing, enabled control; a radio button is
    // selected first.
    void Click();
    // A click the native control reports, which has selected a radio button already: the
    // handler runs only on a showing, enabled control, as with Click().
    void NativeClick();
    // Runs a handler when there is one.
    static void Fire(const Handler& handler);

    // The native control; nullptr while its page has not shown yet, and in a form without a
    // window.
    void* Handle() const { return handle_; }
    virtual Container* AsContainer() { return nullptr; }
    // The control or container whose native window is handle (nullptr when none).
    static Control* FromHandle(void* handle);

protected:
    // Makes the native control, and those of the showing controls it holds, from the state
    // kept here.
    void Realise();
    void* handle_ = nullptr;

private:
    friend struct NativeAccess;
    bool Acts() const { return Showing() && enabled_; }
    Container& parent_;
    ControlKind kind_;
    Bounds bounds_;
    std::u16string caption_;
    unsigned style_;
    int resource_;
    bool visible_ = true;
    bool enabled_ = true;
    bool checked_ = false;
    int max_ = 100;
    int position_ = 0;
};

// Something that holds controls: the form, a panel, a notebook page.
class Container {
public:
    virtual ~Container() = default;
    virtual void* ContainerHandle() const = 0;
    virtual bool ContainerShowing() const = 0;
    // The container as a control, nullptr for the form.
    virtual Control* AsControl() { return nullptr; }
    // In creation order, which is the tab order.
    std::vector<Control*> Children;
    // The first control in tab order that can take the focus, or nullptr.
    Control* FirstTabStop() const;
};

// A control that holds controls: a panel, a notebook, a notebook page.
class ContainerControl : public Control, public Container {
public:
    ContainerControl(Container& parent, ControlKind kind, Bounds bounds, const char16_t* caption = nullptr,
                     unsigned style = kStyleNone)
        : Control(parent, kind, bounds, caption, style) {}
    // Its box in one value made while compiling, as a control's (see Placement).
    ContainerControl(Container& parent, Placement placement)
        : Control(parent, placement.Kind(), placement.Box(), nullptr, placement.Style()) {}
    void* ContainerHandle() const override { return Handle(); }
    bool ContainerShowing() const override { return Showing(); }
    Container* AsContainer() override { return this; }
    Control* AsControl() override { return this; }
};

// A panel (a placement of kind Panel) and a notebook's page (kind Page, with its bounds and
// caption) are container controls and nothing more: no classes of their own, whose tables of
// virtual functions would only repeat this one's.
using Panel = ContainerControl;
using Page = ContainerControl;

// Pages on top of each other; one shows at a time.
class Notebook : public ContainerControl {
public:
    // The pages are made at once, the first one showing; the native controls of the others
    // are made when they first show.
    Notebook(Container& parent, Placement placement, std::initializer_list<const char16_t*> pageCaptions);
    ~Notebook() override;

    Page& PageAt(int index) { return *pages_[static_cast<std::size_t>(index)]; }
    int PageCount() const { return static_cast<int>(pages_.size()); }
    int PageIndex() const { return index_; }
    // Does nothing when index is the current page. Otherwise shows that page, moves the
    // focus to its first control when the focus was inside the notebook, then raises
    // OnPageChanged.
    void SetPageIndex(int index);
    bool Contains(const Control* control) const;

    Handler OnPageChanged;

private:
    std::vector<Page*> pages_;
    int index_ = 0;
};

// The control that has the keyboard focus in this process, or nullptr.
Control* FocusedControl();

}  // namespace platform
