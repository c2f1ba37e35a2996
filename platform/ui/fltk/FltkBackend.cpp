#include "platform/ui/fltk/FltkBackend.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/fl_draw.H>

// X11's headers, pulled in by FLTK, define None as a macro; the window layer uses the name.
#ifdef None
#undef None
#endif

#include <algorithm>
#include <cassert>
#include <vector>

#include "platform/msg/Msg.h"
#include "platform/ui/Artwork.h"
#include "platform/ui/Layout.h"
#include "platform/ui/TextFitting.h"
#include "platform/ui/fltk/MemoView.h"
#include "platform/ui/fltk/TextConversion.h"

namespace ui {
namespace {

constexpr Fl_Font kFont = FL_HELVETICA;  // the closest of FLTK's faces to "MS Sans Serif"
constexpr int kFontSize = 11;
// FLTK's sans-serif face is the desktop's default, on Debian DejaVu Sans, which runs wider than
// the face the window was laid out for. A memo whose lines must fit its box may take this
// narrower cut of it; where it is not installed, fontconfig gives the default face instead.
constexpr Fl_Font kNarrowFont = FL_FREE_FONT;
constexpr const char* kNarrowFontName = " DejaVu Sans Condensed";  // ' ': the regular style

// A label that draws its text as given: no '@' symbols and no '&' accelerators, since a label
// may show a folder name chosen by the user.
class PlainLabel : public Fl_Box {
 public:
  PlainLabel(int x, int y, int w, int h) : Fl_Box(x, y, w, h) {}
  void draw() override {
    draw_box();
    if (!label()) return;
    fl_font(labelfont(), labelsize());
    fl_color(active_r() ? labelcolor() : fl_inactive(labelcolor()));
    fl_draw(label(), x() + 1, y(), w() - 1, h(),
            Fl_Align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP), nullptr, 0);
  }
};

// A button that Return presses as Space does, while it has the focus.
class FormButton : public Fl_Button {
 public:
  FormButton(int x, int y, int w, int h) : Fl_Button(x, y, w, h) {}
  int handle(int event) override {
    if (event == FL_KEYBOARD && Fl::focus() == this &&
        (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter)) {
      do_callback();
      return 1;
    }
    return Fl_Button::handle(event);
  }
};

bool CanTakeFocus(Fl_Widget& widget) {
  return widget.visible_r() && widget.active_r() && widget.visible_focus();
}

Fl_Color ToFlColor(std::uint32_t rgb) {
  return fl_rgb_color(static_cast<uchar>(rgb >> 16), static_cast<uchar>(rgb >> 8),
                      static_cast<uchar>(rgb));
}

}  // namespace

// One FLTK widget per control, kept in step with the control by Sync.
struct Mirror {
  TControl* control = nullptr;
  Fl_Widget* widget = nullptr;
  std::string caption;  // the text last given to the widget, as the form holds it
  int width = -1;       // an auto-sized label's width for that text; -1 before it is measured
  std::uint64_t revision = ~std::uint64_t{0};        // a memo's slots as last shown
  std::uint64_t assignRevision = ~std::uint64_t{0};  // and as last replaced whole
  TPicture pixels;                                   // an image's pixels; outlive the FLTK image
  std::unique_ptr<Fl_RGB_Image> image;
};

struct FltkBackend::Window {
  explicit Window(TForm& owner);
  void Sync();
  void SyncLabelText(Mirror& mirror, const TLabel& label);
  void SettleFocus();
  static void OnWidget(Fl_Widget*, void* data);
  static void OnWindow(Fl_Widget*, void* data);

  TForm& form;
  std::vector<std::unique_ptr<Mirror>> mirrors;  // declared before the window: it outlives them
  TPicture iconPixels;
  std::unique_ptr<Fl_RGB_Image> icon;
  std::unique_ptr<Fl_Double_Window> window;
  // Which widgets could take the focus at the last SettleFocus.
  std::vector<bool> focusable;
};

namespace {

// Gives the widget the caption when it changed; true when it did.
bool SyncCaption(Mirror& mirror, const std::string& caption) {
  if (caption == mirror.caption && mirror.widget->label()) return false;
  mirror.caption = caption;
  mirror.widget->copy_label(fltk::DisplayText(caption).c_str());
  mirror.widget->redraw();
  return true;
}

void SyncMemo(Mirror& mirror, const TMemo& memo) {
  auto& view = static_cast<fltk::MemoView&>(*mirror.widget);
  view.SetEnabled(memo.Enabled);
  if (memo.Lines.Revision() == mirror.revision) return;
  mirror.revision = memo.Lines.Revision();
  const bool assigned = memo.Lines.AssignRevision() != mirror.assignRevision;
  mirror.assignRevision = memo.Lines.AssignRevision();
  std::vector<std::string> lines;
  lines.reserve(static_cast<std::size_t>(memo.Lines.Count()));
  for (int i = 0; i < memo.Lines.Count(); ++i) lines.push_back(fltk::DisplayText(memo.Lines[i]));
  view.ShowLines(lines, assigned);
}

}  // namespace

// An auto-sized label grows with its text up to the end of its room (AutoSizedLabelRoom), and a
// text wider than its room is shortened as a path (the label shows a folder), with the whole
// text as its tooltip.
void FltkBackend::Window::SyncLabelText(Mirror& mirror, const TLabel& label) {
  constexpr int kPadding = 2;  // PlainLabel draws the text 1 pixel in from either side
  mirror.caption = label.Caption;
  const std::string text = fltk::DisplayText(label.Caption);
  Fl_Widget& widget = *mirror.widget;
  fl_font(widget.labelfont(), widget.labelsize());
  const auto measure = [](std::string_view part) {
    return fl_width(part.data(), static_cast<int>(part.size()));
  };
  const int room = (label.AutoSize ? AutoSizedLabelRoom(form, label) : label.Width) - kPadding;
  const std::string shown = ShortenPath(text, room, measure);
  widget.copy_label(shown.c_str());
  widget.copy_tooltip(shown == text ? nullptr : text.c_str());
  mirror.width = static_cast<int>(measure(shown) + 0.999) + kPadding;
  widget.redraw();
}

FltkBackend::Window::Window(TForm& owner) : form(owner) {
  Fl::set_font(kNarrowFont, kNarrowFontName);
  window =
      std::make_unique<Fl_Double_Window>(form.Left, form.Top, form.ClientWidth, form.ClientHeight);
  window->copy_label(fltk::DisplayText(form.Caption).c_str());
  window->color(ToFlColor(form.Color));
  window->size_range(form.ClientWidth, form.ClientHeight, form.ClientWidth, form.ClientHeight);
  window->callback(&Window::OnWindow, this);
  if (form.Icon != Artwork::None) {
    iconPixels = RenderArtwork(form.Icon);
    icon = std::make_unique<Fl_RGB_Image>(iconPixels.Rgb.data(), iconPixels.Width,
                                          iconPixels.Height, 3);
    window->icon(icon.get());
  }

  // Children are drawn and visited by Tab in the order they are added: the picture first (it
  // lies below everything), then the controls that are no tab stops, then the tab stops in
  // their order.
  std::vector<TControl*> order(form.Controls().begin(), form.Controls().end());
  std::stable_sort(order.begin(), order.end(), [](const TControl* a, const TControl* b) {
    auto rank = [](const TControl* c) {
      if (c->Kind == ControlKind::Image) return -2;
      return c->TabOrder < 0 ? -1 : c->TabOrder;
    };
    return rank(a) < rank(b);
  });

  window->begin();
  for (TControl* control : order) {
    auto mirror = std::make_unique<Mirror>();
    mirror->control = control;
    const int x = control->Left, y = control->Top, w = control->Width, h = control->Height;
    switch (control->Kind) {
      case ControlKind::Button: {
        auto* button = new FormButton(x, y, w, h);
        button->callback(&Window::OnWidget, mirror.get());
        mirror->widget = button;
        break;
      }
      case ControlKind::Label: {
        auto* label = new PlainLabel(x, y, w, h);
        label->box(FL_FLAT_BOX);
        label->labelcolor(FL_BLACK);
        mirror->widget = label;
        break;
      }
      case ControlKind::Image: {
        auto& picture = static_cast<TImage&>(*control);
        mirror->pixels =
            picture.Picture != Artwork::None ? RenderArtwork(picture.Picture) : picture.Pixels;
        auto* box = new Fl_Box(x, y, w, h);
        box->box(FL_NO_BOX);
        box->align(Fl_Align(FL_ALIGN_INSIDE | FL_ALIGN_TOP_LEFT | FL_ALIGN_CLIP));
        if (!mirror->pixels.Rgb.empty()) {
          mirror->image = std::make_unique<Fl_RGB_Image>(
              mirror->pixels.Rgb.data(), mirror->pixels.Width, mirror->pixels.Height, 3);
          box->image(mirror->image.get());
        }
        mirror->widget = box;
        break;
      }
      case ControlKind::Memo: {
        const auto& memo = static_cast<TMemo&>(*control);
        auto* view = new fltk::MemoView(x, y, w, h, kFont, kNarrowFont, kFontSize,
                                        memo.ScrollBars != TScrollStyle::None, memo.WordWrap);
        mirror->widget = view;
        break;
      }
    }
    mirror->widget->labelfont(kFont);
    mirror->widget->labelsize(kFontSize);
    mirrors.push_back(std::move(mirror));
  }
  window->end();
  Sync();
}

// Brings each widget in line with its control, touching only what changed: the engine calls
// this at every message pump while it extracts, so an unchanged window costs no redraw.
void FltkBackend::Window::Sync() {
  for (auto& mirror : mirrors) {
    TControl& control = *mirror->control;
    Fl_Widget& widget = *mirror->widget;
    if (control.Kind == ControlKind::Button) {
      SyncCaption(*mirror, static_cast<TButton&>(control).Caption);
    } else if (control.Kind == ControlKind::Label) {
      auto& label = static_cast<TLabel&>(control);
      const Fl_Color color = ToFlColor(label.Color);
      if (widget.color() != color) {
        widget.color(color);
        widget.redraw();
      }
      if (label.Caption != mirror->caption || mirror->width < 0) SyncLabelText(*mirror, label);
    } else if (control.Kind == ControlKind::Memo) {
      SyncMemo(*mirror, static_cast<TMemo&>(control));
    }
    const bool autoSized =
        control.Kind == ControlKind::Label && static_cast<TLabel&>(control).AutoSize;
    const int width = autoSized ? mirror->width : control.Width;
    if (widget.x() != control.Left || widget.y() != control.Top || widget.w() != width ||
        widget.h() != control.Height) {
      widget.resize(control.Left, control.Top, width, control.Height);
      window->redraw();
    }
    if (control.Visible && !widget.visible()) widget.show();
    if (!control.Visible && widget.visible()) widget.hide();
    // A memo is never greyed: disabled, it only takes no input (SyncMemo).
    const bool active = control.Enabled || control.Kind == ControlKind::Memo;
    if (active && !widget.active()) widget.activate();
    if (!active && widget.active()) widget.deactivate();
  }
  SettleFocus();
}

// Each screen has a button with the focus, so that Return and Space act at once. The focus stays
// where it is while the widgets that can take it stay the same (the user may have tabbed into the
// log); when they change (a new screen, a run that ended) it goes to the first button that can
// take it, unless it is on such a button already.
void FltkBackend::Window::SettleFocus() {
  std::vector<bool> now;
  now.reserve(mirrors.size());
  for (const auto& mirror : mirrors) now.push_back(CanTakeFocus(*mirror->widget));
  const bool changed = now != focusable;
  focusable = std::move(now);
  if (!window->shown()) return;
  Fl_Widget* focus = Fl::focus();
  const auto isButton = [](const Fl_Widget* widget) {
    return dynamic_cast<const FormButton*>(widget) != nullptr;
  };
  const bool inForm = focus != nullptr && focus->window() == window.get() && CanTakeFocus(*focus);
  if (inForm && (!changed || isButton(focus))) return;
  for (const auto& mirror : mirrors) {
    if (isButton(mirror->widget) && CanTakeFocus(*mirror->widget)) {
      if (mirror->widget != focus) mirror->widget->take_focus();
      return;
    }
  }
}

void FltkBackend::Window::OnWidget(Fl_Widget*, void* data) {
  auto* mirror = static_cast<Mirror*>(data);
  TControl& control = *mirror->control;
  if (!control.Visible || !control.Enabled) return;
  // The mirror's form is the one whose window holds the widget.
  auto* window = static_cast<Window*>(mirror->widget->window()->user_data());
  window->form.Click(control);
}

void FltkBackend::Window::OnWindow(Fl_Widget*, void* data) {
  // FLTK calls a window's callback for its close box and for Escape; only the close box closes
  // the form (Escape held down is how the user stops the member being extracted).
  if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
  static_cast<Window*>(data)->form.Close();
}

FltkBackend::FltkBackend() = default;
FltkBackend::~FltkBackend() = default;

void FltkBackend::Run(TForm& form) {
  window_ = std::make_unique<Window>(form);
  window_->window->show();
  form.Activate();
  while (!form.Closed() && window_->window->shown()) Fl::wait();
  window_->window->hide();
  Fl::check();
  window_.reset();
}

void FltkBackend::Close(TForm&) {
  if (window_) window_->window->hide();
}

void FltkBackend::PumpMessages() {
  if (window_) window_->Sync();
  Fl::check();
}

bool FltkBackend::KeyDown(int virtualKey) {
  int key = virtualKey;
  if (virtualKey == msg::kVkEscape)
    key = FL_Escape;
  else if (virtualKey == 13)
    key = FL_Enter;
  else if (virtualKey >= 'A' && virtualKey <= 'Z')
    key = virtualKey - 'A' + 'a';
  return Fl::get_key(key) != 0;
}

void FltkBackend::Refresh(TForm& form) {
  if (window_ && &window_->form == &form) window_->Sync();
}

}  // namespace ui
