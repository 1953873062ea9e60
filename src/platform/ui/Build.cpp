/*
 * Builds UI objects in small steps: an object is created and its rect set, then components are
 * attached and their fields filled in. Node and Fill make child objects, AddImage and AddText
 * dress them, and the widget builders chain these steps. Nothing is remembered between calls; the
 * returned pointers are the handles for further changes.
 */
#include "platform/ui/Build.h"

#include "platform/core/Engine.h"

namespace platform::ui {

GameObject* Canvas(Scene& scene, std::string name, int sortingOrder) {
  GameObject* o = scene.CreateObject(std::move(name));
  o->rect.Stretch();
  o->sortingOrder = sortingOrder;
  return o;
}

GameObject* Node(GameObject* parent, std::string name, Vec2 anchor, Vec2 position, Vec2 size) {
  GameObject* o = parent->CreateChild(std::move(name));
  o->rect.anchorMin = o->rect.anchorMax = anchor;
  // Pivot and anchor share one value, so {1, 1} with position {0, 0} puts the element's bottom
  // right corner on the parent's.
  o->rect.pivot = anchor;
  o->rect.position = position;
  o->rect.size = size;
  return o;
}

GameObject* Fill(GameObject* parent, std::string name) {
  GameObject* o = parent->CreateChild(std::move(name));
  o->rect.Stretch();
  return o;
}

Image* AddImage(GameObject* o, Color color, std::string_view picture) {
  auto* img = o->AddComponent<Image>();
  img->color = color;
  if (!picture.empty()) img->SetSprite(picture);
  return img;
}

Text* AddText(GameObject* o, std::string text, int fontSize, Color color) {
  auto* t = o->AddComponent<Text>();
  t->text = std::move(text);
  t->fontSize = fontSize;
  t->color = color;
  return t;
}

Text* Label(GameObject* parent, std::string name, std::string text, Vec2 anchor, Vec2 position, Vec2 size,
            int fontSize, Color color) {
  return AddText(Node(parent, std::move(name), anchor, position, size), std::move(text), fontSize, color);
}

Button* MakeButton(GameObject* parent, std::string name, std::string label, Vec2 anchor, Vec2 position, Vec2 size,
                   Color color, std::function<void()> onClick) {
  GameObject* o = Node(parent, std::move(name), anchor, position, size);
  // This Image is the Graphic the Button finds on its own object while targetGraphic is null; the
  // label's Text sits on a child, so the state tints don't reach it.
  AddImage(o, color);
  auto* b = o->AddComponent<Button>();
  if (onClick) b->AddListener(std::move(onClick));
  // An empty label creates no child.
  if (!label.empty()) AddText(Fill(o, "Label"), std::move(label), 26);
  return b;
}

InputField* MakeInputField(GameObject* parent, std::string name, std::string placeholder, Vec2 anchor, Vec2 position,
                           Vec2 size) {
  GameObject* o = Node(parent, std::move(name), anchor, position, size);
  AddImage(o, Color(1, 1, 1, 0.12f));
  auto* field = o->AddComponent<InputField>();
  GameObject* textObj = Fill(o, "Text");
  textObj->rect.size = {-24, 0};
  field->textComponent = AddText(textObj, "", 26);
  field->textComponent->align = TextAlign::Start;
  // Same width and alignment as the typed text, so hint and text start from the same place.
  GameObject* ph = Fill(o, "Placeholder");
  ph->rect.size = {-24, 0};
  field->placeholder = AddText(ph, std::move(placeholder), 26, Color(1, 1, 1, 0.45f));
  field->placeholder->align = TextAlign::Start;
  return field;
}

}  // namespace platform::ui
