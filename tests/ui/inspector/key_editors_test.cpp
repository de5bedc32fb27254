// The key-combination editors: adding, converting, moving and removing keys
// (the last one stays), and the nine styles and four colours.

#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include "inspector_fixture.h"
#include "ui/inspector/annotation_inspector.h"
#include "ui/inspector/key_combo_editors.h"

namespace korvane::test {
namespace {

using ui::inspector::AnnotationInspectorDetail;
using ui::inspector::KeyComboColorsEditor;
using ui::inspector::KeyComboKeysEditor;
using Mod = KeyComboKey::Modifier;

KeyComboKey mod(Mod m) {
  return KeyComboKey::modifier(m);
}
KeyComboKey text(const char* t) {
  return KeyComboKey::text(t);
}

TEST(KeyListTest, OperationsChangeOnlyWhatExists) {
  const std::vector<KeyComboKey> three{mod(Mod::command), mod(Mod::shift), text("P")};
  struct Case {
    const char* what;
    std::function<bool(std::vector<KeyComboKey>&)> op;
    bool changed;
    std::vector<KeyComboKey> after;
  } cases[] = {
      {"move the middle up",
       [](auto& k) { return ui::inspector::keys::move(k, 1, -1); },
       true,
       {mod(Mod::shift), mod(Mod::command), text("P")}},
      {"move the last down", [](auto& k) { return ui::inspector::keys::move(k, 2, +1); }, false, three},
      {"move the first up", [](auto& k) { return ui::inspector::keys::move(k, 0, -1); }, false, three},
      {"move from outside", [](auto& k) { return ui::inspector::keys::move(k, 5, -1); }, false, three},
      {"remove the middle",
       [](auto& k) { return ui::inspector::keys::remove(k, 1); },
       true,
       {mod(Mod::command), text("P")}},
      {"remove outside", [](auto& k) { return ui::inspector::keys::remove(k, 3); }, false, three},
      {"set the last",
       [](auto& k) { return ui::inspector::keys::set(k, 2, text("")); },
       true,
       {mod(Mod::command), mod(Mod::shift), text("")}},
      {"set outside", [](auto& k) { return ui::inspector::keys::set(k, -1, text("x")); }, false, three},
      {"append a repeat",
       [](auto& k) { return ui::inspector::keys::append(k, mod(Mod::shift)); },
       true,
       {mod(Mod::command), mod(Mod::shift), text("P"), mod(Mod::shift)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<KeyComboKey> keys = three;
    EXPECT_EQ(c.op(keys), c.changed);
    EXPECT_EQ(keys, c.after);
  }
  std::vector<KeyComboKey> one{text("A")};
  EXPECT_FALSE(ui::inspector::keys::remove(one, 0));
  EXPECT_EQ(one.size(), 1u);
  EXPECT_EQ(ui::inspector::keys::converted(text("Q")), mod(Mod::command));
  EXPECT_EQ(ui::inspector::keys::converted(mod(Mod::arrowLeft)), text("A"));
}

class KeyEditorsTest : public InspectorTest {
 protected:
  void SetUp() override {
    InspectorTest::SetUp();
    id = addAnnotation(EditorAnnotationType::keyCombination);
  }
  void setKeys(std::vector<KeyComboKey> keys) {
    ASSERT_TRUE(state().editAnnotation(id, "test", [&](AnnotationModel& a) { a.keyComboKeys = keys; }));
  }
  std::vector<KeyComboKey> keys() { return annotation(id).keyComboKeys; }
  template <class T = QAbstractButton>
  static T* in(KeyComboKeysEditor* editor, int row, const char* name) {
    QWidget* r = editor->row(row);
    EXPECT_NE(r, nullptr) << row;
    return r ? r->findChild<T*>(name) : nullptr;
  }
  Uuid id;
};

TEST_F(KeyEditorsTest, RowsMoveConvertAndRemoveKeysAndTheLastKeyStays) {
  setKeys({text("K")});
  AnnotationInspectorDetail view(state(), id);
  KeyComboKeysEditor* editor = view.keysEditor();
  ASSERT_NE(editor, nullptr);
  ASSERT_EQ(editor->rowCount(), 1);
  for (const char* button : {"moveUp", "moveDown", "removeKey"})
    EXPECT_FALSE(in(editor, 0, button)->isEnabled()) << button;
  // The row's buttons are icons of the theme by freedesktop name, not characters.
  const std::pair<const char*, const char*> icons[] = {{"convertKey", "input-keyboard"},
                                                       {"moveUp", "go-up"},
                                                       {"moveDown", "go-down"},
                                                       {"removeKey", "edit-delete"}};
  for (const auto& [button, icon] : icons) {
    auto* b = in(editor, 0, button);
    EXPECT_EQ(b->property("iconName").toString(), icon) << button;
    EXPECT_EQ(b->text(), "") << button;
    EXPECT_FALSE(b->icon().isNull()) << button;
  }
  EXPECT_EQ(editor->addKeyButton()->property("iconName").toString(), "list-add");
  EXPECT_FALSE(editor->addKeyButton()->icon().isNull());
  EXPECT_EQ(editor->addKeyButton()->text(), "Add Key");
  // The only key cannot go, and its button says why.
  EXPECT_EQ(in(editor, 0, "removeKey")->toolTip(), "A key combination keeps at least one key.");
  state().setHasUnsavedChanges(false);
  std::size_t steps = undoCount();
  EXPECT_FALSE(editor->removeKey(0));
  EXPECT_EQ(keys(), std::vector{text("K")});
  EXPECT_FALSE(state().hasUnsavedChanges());
  EXPECT_EQ(undoCount(), steps);

  // The menu appends: "Custom Text…" the text key "A", a modifier itself.
  QMenu* menu = editor->addKeyButton()->menu();
  ASSERT_NE(menu, nullptr);
  QList<QAction*> actions = menu->actions();
  ASSERT_EQ(actions.size(), 16);  // custom text, a divider, 14 modifiers
  EXPECT_EQ(actions[0]->text(), QString::fromUtf8("Custom Text\u2026"));
  EXPECT_TRUE(actions[1]->isSeparator());
  EXPECT_EQ(actions[2]->text(), "super");
  EXPECT_EQ(actions[7]->text(), "esc");
  actions[4]->trigger();  // shift
  actions[0]->trigger();
  EXPECT_EQ(keys(), (std::vector{text("K"), mod(Mod::shift), text("A")}));
  EXPECT_TRUE(state().hasUnsavedChanges());
  EXPECT_EQ(undoCount(), steps + 2);

  // Three rows: the ends cannot move past the ends.
  ASSERT_EQ(editor->rowCount(), 3);
  EXPECT_FALSE(in(editor, 0, "moveUp")->isEnabled());
  EXPECT_TRUE(in(editor, 0, "moveDown")->isEnabled());
  EXPECT_FALSE(in(editor, 2, "moveDown")->isEnabled());
  EXPECT_TRUE(in(editor, 2, "removeKey")->isEnabled());
  steps = undoCount();
  EXPECT_FALSE(editor->moveKey(0, -1));
  EXPECT_FALSE(editor->moveKey(2, +1));
  EXPECT_EQ(undoCount(), steps);
  in(editor, 1, "moveUp")->click();
  EXPECT_EQ(keys(), (std::vector{mod(Mod::shift), text("K"), text("A")}));

  // The modifier row offers the fourteen modifiers as glyph and label.
  auto* picker = in<QComboBox>(editor, 0, "modifierPicker");
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(picker->count(), 14);
  EXPECT_EQ(picker->itemText(0), QString::fromUtf8("\u2756 super"));
  EXPECT_EQ(picker->currentIndex(), 2);
  picker->activated(13);
  EXPECT_EQ(keys()[0], mod(Mod::arrowRight));

  // Converting: text to command, modifier to "A".
  in(editor, 1, "convertKey")->click();
  EXPECT_EQ(keys()[1], mod(Mod::command));
  in(editor, 0, "convertKey")->click();
  EXPECT_EQ(keys()[0], text("A"));
  EXPECT_EQ(in(editor, 0, "convertKey")->toolTip(), "Convert to modifier key");
  EXPECT_EQ(in(editor, 1, "convertKey")->property("iconName").toString(), "insert-text");

  // A text key typed empty stays as an empty text key; the typing is one step.
  auto* field = in<QLineEdit>(editor, 2, "keyText");
  ASSERT_NE(field, nullptr);
  view.show();
  QApplication::setActiveWindow(&view);
  field->setFocus();
  steps = undoCount();
  QTest::keyClick(field, Qt::Key_Backspace);
  field->clearFocus();
  EXPECT_EQ(keys()[2], text(""));
  field->setFocus();
  QTest::keyClicks(field, "F5");
  field->clearFocus();
  EXPECT_EQ(keys()[2], text("F5"));
  EXPECT_EQ(undoCount(), steps + 2);

  // Removing leaves the rest in order; undo gives the exact list back.
  const std::vector<KeyComboKey> before = keys();
  in(editor, 0, "removeKey")->click();
  EXPECT_EQ(keys(), (std::vector{mod(Mod::command), text("F5")}));
  ASSERT_TRUE(state().undo());
  EXPECT_EQ(keys(), before);
  EXPECT_EQ(editor->rowCount(), 3);
}

TEST_F(KeyEditorsTest, NineStylesAndFourColoursThatAStyleChangeKeeps) {
  AnnotationInspectorDetail view(state(), id);
  KeyComboColorsEditor* colors = view.colorsEditor();
  ASSERT_NE(colors, nullptr);
  QComboBox* style = colors->stylePicker();
  ASSERT_EQ(style->count(), 9);
  EXPECT_EQ(style->itemText(0), "Skeuomorph");
  EXPECT_EQ(style->itemText(2), QString::fromUtf8("Flat \u2014 Dark"));
  EXPECT_EQ(style->itemText(8), QString::fromUtf8("High Contrast \u2014 Dark"));
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(colors->colorRow(i)->objectName(), (QStringList{"Key Color", "Modifier", "Text", "Border"}[i]));

  const AnnotationModel before = annotation(id);
  style->activated(6);
  EXPECT_EQ(annotation(id).keyComboStyle, KeyComboStyle::glass);
  style->activated(2);
  EXPECT_EQ(annotation(id).keyComboStyle, KeyComboStyle::flatDark);
  style->activated(6);
  AnnotationModel expected = before;
  expected.keyComboStyle = KeyComboStyle::glass;
  EXPECT_EQ(annotation(id), expected);

  pickColors(colors->colorRow(3), {Qt::red});
  EXPECT_EQ(annotation(id).keyComboBorderColorHex, "#FF0000");
  pickColors(colors->colorRow(3), {QColor(255, 0, 0, 128)});
  EXPECT_EQ(annotation(id).keyComboBorderColorHex, "#FF000080");

  // A colour that is not one shows black and is kept until a colour is picked.
  ASSERT_TRUE(
      state().editAnnotation(id, "test", [](AnnotationModel& a) { a.keyComboKeyColorHex = "#12345"; }));
  EXPECT_EQ(colors->colorRow(0)->swatch()->property("colorHex").toString(), "#000000");
  style->activated(0);
  EXPECT_EQ(annotation(id).keyComboKeyColorHex, "#12345");

  // Once the annotation is gone: the fallbacks, and nothing is written.
  QPointer<KeyComboColorsEditor> old = colors;
  state().removeAnnotation(id);
  ASSERT_TRUE(old);
  old->refresh();
  EXPECT_EQ(old->stylePicker()->currentIndex(), 0);
  EXPECT_EQ(old->colorRow(1)->swatch()->property("colorHex").toString(), "#1C1C1E");
  const std::size_t steps = undoCount();
  old->stylePicker()->activated(3);
  EXPECT_EQ(undoCount(), steps);
}

}  // namespace
}  // namespace korvane::test
