#pragma once

// Turns a TensorFlow Lite image model into an ONNX model that OpenCV's dnn
// module runs. The activations change from the file's NHWC layout to ONNX's
// NCHW: the graph's input is [1, C, H, W] and its output [1, C, H, W]; the
// weights are transposed to match. Half-precision weights behind DEQUANTIZE
// become single-precision constants. TensorFlow's "SAME" padding becomes
// explicit pads (the extra pixel of an odd total goes after, as TensorFlow
// places it).
//
// Operators: ADD, MUL (channel broadcasting), CONV_2D, DEPTHWISE_CONV_2D,
// AVERAGE_POOL_2D, MAX_POOL_2D, LOGISTIC, RELU, RELU6, TANH, HARD_SWISH,
// RESIZE_BILINEAR (with its corner modes), DEQUANTIZE of constants, fused
// activations, and the custom "Convolution2DTransposeBias" (a transposed
// convolution with bias). Anything else fails with a ModelError naming it.

#include <string>

#include "filters/tflite_model.h"

namespace korvane::filters {

struct OnnxModel {
  std::string serialized;  // a ModelProto
  std::string inputName;
  std::string outputName;
};

// Throws ModelError.
OnnxModel convertToOnnx(const TfliteModel& model);

}  // namespace korvane::filters
