// The scene in its JSON form, apart from the file: what LoadScene and SaveScene build on, and
// what the program may print.
//
// The document (fields marked * are required; the others default as in scene.h):
//   version*          1
//   width*, height*   render size, integers 1 ... 65535
//   fieldRendering    true / false
//   startFrame, endFrame, fps
//   camera*           {position* [x, y, z], target* [x, y, z], up [x, y, z], lensMm,
//                      sensorWidthMm}
//   background        [r, g, b], linear
//   objects           [{name*, shape* ("sphere", "box", "plane", "cylinder"),
//                       sphere: radius*; box: size* [x, y, z]; plane: normal [x, y, z],
//                       size [u, v] (0 = unbounded); cylinder: radius*, height*;
//                       colour [r, g, b], checker {colour* [r, g, b], size}, objectId 0 ... 65535,
//                       keys* [{frame*, position* [x, y, z]}, ...]
//                       or position [x, y, z] for an object that stays in place}]
//   frames            {pattern*, depthChannel, idChannel, depthConvention, backgroundDepth}
//   queue             [{name, configBlock (base64), mask}]
// Fields whose names start with '_' are ignored (comments); any other unknown field is refused.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "app/scene/scene.h"

namespace glmapp {

// Fields keep the order they are written in, so that the file reads from the top down.
using SceneJson = nlohmann::ordered_json;

// The JSON document of the scene file (configuration blocks as base64). Floats are written in
// their shortest form that reads back to the same float, whole numbers without a fraction.
SceneJson SceneToJson(const Scene& scene);

// The scene a JSON document describes, checked as LoadScene checks a file. Each SceneError's
// message starts with `context` (the file's name) and ": ".
Scene SceneFromJson(const SceneJson& document, const std::string& context);

// The document as the scene file holds it: indented by two spaces, lists of plain values
// (positions, colours) on one line, and a final newline.
std::string FormatSceneJson(const SceneJson& document);

}  // namespace glmapp
