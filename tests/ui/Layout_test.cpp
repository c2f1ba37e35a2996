// The room of an auto-sized label: up to the window's right edge, or up to the add-on's name in
// the background picture where the label's row meets it.
#include <gtest/gtest.h>

#include "platform/ui/Artwork.h"
#include "platform/ui/Headless.h"
#include "platform/ui/Layout.h"

namespace {

class PictureForm : public ui::TForm {
 public:
  explicit PictureForm(ui::Backend& backend) : TForm(backend) {
    ClientWidth = 657;
    Picture.SetBounds(8, 8, 649, 497);
    Picture.Picture = ui::Artwork::Background;
    AddControl(Label);
    AddControl(Picture);
  }
  ui::TLabel Label{"Label"};
  ui::TImage Picture{"Picture"};
};

TEST(AutoSizedLabelRoom, EndsBeforeTheNameOrAtTheWindowsEdge) {
  const ui::PictureArea title = ui::BackgroundTitleArea();
  const int titleLeft = 8 + title.left, titleTop = 8 + title.top;
  const struct {
    const char* label;
    int left, top;
    bool pictureShown;
    int room;
  } cases[] = {
      {"the folder label's place: the row meets the name", 64, 32, true,
       titleLeft - ui::kLabelGap - 64},
      {"its last row meets the name's first", 64, titleTop - 12, true,
       titleLeft - ui::kLabelGap - 64},
      {"the row just above the name", 64, titleTop - 13, true, 657 - ui::kLabelGap - 64},
      {"the row just below the name", 64, titleTop + title.height, true, 657 - ui::kLabelGap - 64},
      {"no picture shown", 64, 32, false, 657 - ui::kLabelGap - 64},
      {"a label that starts right of the name's start", titleLeft + 10, 32, true,
       657 - ui::kLabelGap - titleLeft - 10},
  };
  ui::HeadlessBackend backend;
  PictureForm form(backend);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    form.Label.SetBounds(c.left, c.top, 114, 13);
    form.Picture.Visible = c.pictureShown;
    EXPECT_EQ(ui::AutoSizedLabelRoom(form, form.Label), c.room);
  }
}

}  // namespace
