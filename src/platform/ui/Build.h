#pragma once
// Short hands for scene builders: an element placed by anchor, position and size, and the usual
// widgets on it. Anchor (0,0) is the parent's top left, (1,1) its bottom right; the element's
// pivot sits on the anchor unless told otherwise, so {0.5,0.5} with position {0,0} centres it.
#include <functional>
#include <string>

#include "platform/core/GameObject.h"
#include "platform/core/Scene.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/InputField.h"
#include "platform/ui/Text.h"

namespace platform::ui {

// A root that fills the screen (a "canvas").
GameObject* Canvas(Scene& scene, std::string name, int sortingOrder = 0);
GameObject* Node(GameObject* parent, std::string name, Vec2 anchor, Vec2 position, Vec2 size);
GameObject* Fill(GameObject* parent, std::string name);  // stretched over the parent

Image* AddImage(GameObject* o, Color color, std::string_view picture = {});
Text* AddText(GameObject* o, std::string text, int fontSize = 28, Color color = Color::White());

Text* Label(GameObject* parent, std::string name, std::string text, Vec2 anchor, Vec2 position, Vec2 size,
            int fontSize = 28, Color color = Color::White());
// An Image with a Button and a centred label child named "Label".
Button* MakeButton(GameObject* parent, std::string name, std::string label, Vec2 anchor, Vec2 position, Vec2 size,
                   Color color, std::function<void()> onClick = {});
// An Image background, a "Text" child and a "Placeholder" child.
InputField* MakeInputField(GameObject* parent, std::string name, std::string placeholder, Vec2 anchor, Vec2 position,
                           Vec2 size);

}  // namespace platform::ui
