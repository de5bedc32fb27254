#include "filters/onnx_conversion.h"

#include <onnx/onnx_pb.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

namespace korvane::filters {

namespace {

// Padding and activation codes of the options tables.
constexpr int kPaddingSame = 0;
constexpr int kActivationNone = 0;
constexpr int kActivationRelu = 1;
constexpr int kActivationReluN1To1 = 2;
constexpr int kActivationRelu6 = 3;
constexpr int kActivationTanh = 4;

// The option fields read, per options table.
namespace option {
constexpr int kConvPadding = 0, kConvStrideW = 1, kConvStrideH = 2, kConvActivation = 3, kConvDilationW = 4,
              kConvDilationH = 5;
constexpr int kDepthwisePadding = 0, kDepthwiseStrideW = 1, kDepthwiseStrideH = 2, kDepthwiseMultiplier = 3,
              kDepthwiseActivation = 4, kDepthwiseDilationW = 5, kDepthwiseDilationH = 6;
constexpr int kPoolPadding = 0, kPoolStrideW = 1, kPoolStrideH = 2, kPoolFilterW = 3, kPoolFilterH = 4,
              kPoolActivation = 5;
constexpr int kBinaryActivation = 0;
constexpr int kResizeAlignCorners = 2, kResizeHalfPixel = 3;
}  // namespace option

struct Pads {
  std::int64_t begin = 0;
  std::int64_t end = 0;
};

// TensorFlow's padding: "SAME" pads so that the output has the size the
// file gives it, the odd pixel after; "VALID" does not pad.
Pads padsFor(int padding, int in, int out, int kernel, int stride, int dilation) {
  if (padding != kPaddingSame) return {};
  const int effective = (kernel - 1) * dilation + 1;
  const int total = std::max((out - 1) * stride + effective - in, 0);
  return {total / 2, total - total / 2};
}

class Converter {
 public:
  explicit Converter(const TfliteModel& model) : model_(model) {}

  OnnxModel run() {
    onnx::ModelProto proto;
    proto.set_ir_version(8);
    proto.set_producer_name("korvane");
    onnx::OperatorSetIdProto* opset = proto.add_opset_import();
    opset->set_domain("");
    opset->set_version(14);
    graph_ = proto.mutable_graph();
    graph_->set_name("converted");

    if (model_.inputs().size() != 1 || model_.outputs().size() != 1)
      throw ModelError("Only models with one input and one output can be converted");
    const int input = model_.inputs().front();
    const int output = model_.outputs().front();
    declare(graph_->add_input(), input);
    for (const TfliteOperator& op : model_.operators()) convert(op);
    declare(graph_->add_output(), output);

    OnnxModel result;
    result.inputName = name(input);
    result.outputName = name(output);
    if (!proto.SerializeToString(&result.serialized))
      throw ModelError("The converted model cannot be written");
    return result;
  }

 private:
  const TfliteTensor& tensor(int index) const {
    if (index < 0) throw ModelError("An operator lacks an input it needs");
    return model_.tensors().at(static_cast<std::size_t>(index));
  }
  static std::string name(int index) { return "t" + std::to_string(index); }

  // An activation's NHWC shape as its four sides.
  struct Nhwc {
    int n, h, w, c;
  };
  Nhwc nhwc(int index) const {
    const std::vector<int>& s = tensor(index).shape;
    if (s.size() != 4) throw ModelError("The tensor \"" + tensor(index).name + "\" is not an image");
    return {s[0], s[1], s[2], s[3]};
  }

  void declare(onnx::ValueInfoProto* value, int index) {
    const Nhwc s = nhwc(index);
    value->set_name(name(index));
    onnx::TypeProto_Tensor* type = value->mutable_type()->mutable_tensor_type();
    type->set_elem_type(onnx::TensorProto_DataType_FLOAT);
    for (int side : {s.n, s.c, s.h, s.w}) type->mutable_shape()->add_dim()->set_dim_value(side);
  }

  bool isConstant(int index) const { return folded_.count(index) > 0 || !tensor(index).data.empty(); }
  std::vector<float> constant(int index) const {
    if (auto found = folded_.find(index); found != folded_.end()) return found->second;
    if (tensor(index).data.empty())
      throw ModelError("The weights \"" + tensor(index).name + "\" are not constant");
    return tensor(index).floats();
  }

  std::string initializer(const std::string& label, const std::vector<std::int64_t>& dims,
                          const std::vector<float>& values) {
    std::int64_t count = 1;
    for (std::int64_t d : dims) count *= d;
    if (count != static_cast<std::int64_t>(values.size()))
      throw ModelError("The constant \"" + label + "\" does not have the size its shape asks for");
    onnx::TensorProto* t = graph_->add_initializer();
    const std::string id = label + "_" + std::to_string(counter_++);
    t->set_name(id);
    t->set_data_type(onnx::TensorProto_DataType_FLOAT);
    for (std::int64_t d : dims) t->add_dims(d);
    if (!values.empty()) t->set_raw_data(values.data(), values.size() * sizeof(float));
    return id;
  }

  onnx::NodeProto* node(const char* type, std::initializer_list<std::string> inputs,
                        const std::string& output) {
    onnx::NodeProto* n = graph_->add_node();
    n->set_op_type(type);
    n->set_name(output + "_" + type);
    for (const std::string& in : inputs) n->add_input(in);
    n->add_output(output);
    return n;
  }
  static void ints(onnx::NodeProto* n, const char* attribute, std::initializer_list<std::int64_t> values) {
    onnx::AttributeProto* a = n->add_attribute();
    a->set_name(attribute);
    a->set_type(onnx::AttributeProto_AttributeType_INTS);
    for (std::int64_t v : values) a->add_ints(v);
  }
  static void integer(onnx::NodeProto* n, const char* attribute, std::int64_t value) {
    onnx::AttributeProto* a = n->add_attribute();
    a->set_name(attribute);
    a->set_type(onnx::AttributeProto_AttributeType_INT);
    a->set_i(value);
  }
  static void text(onnx::NodeProto* n, const char* attribute, const std::string& value) {
    onnx::AttributeProto* a = n->add_attribute();
    a->set_name(attribute);
    a->set_type(onnx::AttributeProto_AttributeType_STRING);
    a->set_s(value);
  }

  // Where an operator with a fused activation writes: straight into its
  // output, or into a value that the activation reads.
  std::string resultName(int output, int activation) {
    return activation == kActivationNone ? name(output) : name(output) + "_raw";
  }
  void activate(int output, int activation) {
    const std::string raw = name(output) + "_raw";
    switch (activation) {
      case kActivationNone:
        return;
      case kActivationRelu:
        node("Relu", {raw}, name(output));
        return;
      case kActivationTanh:
        node("Tanh", {raw}, name(output));
        return;
      case kActivationRelu6:
      case kActivationReluN1To1: {
        const float low = activation == kActivationRelu6 ? 0.0f : -1.0f;
        const float high = activation == kActivationRelu6 ? 6.0f : 1.0f;
        node("Clip", {raw, initializer("min", {}, {low}), initializer("max", {}, {high})}, name(output));
        return;
      }
      default:
        throw ModelError("Unsupported fused activation " + std::to_string(activation));
    }
  }

  std::string bias(const TfliteOperator& op, int channels) {
    if (op.inputs.size() < 3 || op.inputs[2] < 0)
      return initializer("bias", {channels}, std::vector<float>(static_cast<std::size_t>(channels), 0.0f));
    return initializer("bias", {channels}, constant(op.inputs[2]));
  }

  void convolution(const TfliteOperator& op) {
    const Nhwc in = nhwc(op.inputs.at(0));
    const Nhwc out = nhwc(op.outputs.at(0));
    const std::vector<int>& ws = tensor(op.inputs.at(1)).shape;  // O, KH, KW, I
    if (ws.size() != 4 || ws[0] != out.c || ws[3] <= 0 || in.c % ws[3] != 0)
      throw ModelError("Unexpected convolution weights");
    const int o = ws[0], kh = ws[1], kw = ws[2], ic = ws[3];
    const std::vector<float> source = constant(op.inputs[1]);
    std::vector<float> weights(source.size());
    for (int a = 0; a < o; ++a)
      for (int h = 0; h < kh; ++h)
        for (int w = 0; w < kw; ++w)
          for (int i = 0; i < ic; ++i)
            weights[((static_cast<std::size_t>(a) * ic + i) * kh + h) * kw + w] =
                source[((static_cast<std::size_t>(a) * kh + h) * kw + w) * ic + i];
    const TfliteOptions& opt = op.options;
    const int strideH = opt.intField(option::kConvStrideH, 1),
              strideW = opt.intField(option::kConvStrideW, 1);
    const int dilationH = opt.intField(option::kConvDilationH, 1),
              dilationW = opt.intField(option::kConvDilationW, 1);
    const int padding = opt.byteField(option::kConvPadding, kPaddingSame);
    const int activation = opt.byteField(option::kConvActivation, kActivationNone);
    const Pads ph = padsFor(padding, in.h, out.h, kh, strideH, dilationH);
    const Pads pw = padsFor(padding, in.w, out.w, kw, strideW, dilationW);
    onnx::NodeProto* n =
        node("Conv", {name(op.inputs[0]), initializer("weights", {o, ic, kh, kw}, weights), bias(op, o)},
             resultName(op.outputs[0], activation));
    ints(n, "kernel_shape", {kh, kw});
    ints(n, "strides", {strideH, strideW});
    ints(n, "dilations", {dilationH, dilationW});
    ints(n, "pads", {ph.begin, pw.begin, ph.end, pw.end});
    integer(n, "group", in.c / ic);
    activate(op.outputs[0], activation);
  }

  void depthwiseConvolution(const TfliteOperator& op) {
    const Nhwc in = nhwc(op.inputs.at(0));
    const Nhwc out = nhwc(op.outputs.at(0));
    const std::vector<int>& ws = tensor(op.inputs.at(1)).shape;  // 1, KH, KW, C × multiplier
    if (ws.size() != 4 || ws[0] != 1 || ws[3] != out.c || in.c <= 0 || out.c % in.c != 0)
      throw ModelError("Unexpected depthwise convolution weights");
    const int kh = ws[1], kw = ws[2], c = ws[3];
    const std::vector<float> source = constant(op.inputs[1]);
    std::vector<float> weights(source.size());
    for (int a = 0; a < c; ++a)
      for (int h = 0; h < kh; ++h)
        for (int w = 0; w < kw; ++w)
          weights[(static_cast<std::size_t>(a) * kh + h) * kw + w] =
              source[(static_cast<std::size_t>(h) * kw + w) * c + a];
    const TfliteOptions& opt = op.options;
    const int strideH = opt.intField(option::kDepthwiseStrideH, 1);
    const int strideW = opt.intField(option::kDepthwiseStrideW, 1);
    const int dilationH = opt.intField(option::kDepthwiseDilationH, 1);
    const int dilationW = opt.intField(option::kDepthwiseDilationW, 1);
    const int padding = opt.byteField(option::kDepthwisePadding, kPaddingSame);
    const int activation = opt.byteField(option::kDepthwiseActivation, kActivationNone);
    if (opt.intField(option::kDepthwiseMultiplier, 1) * in.c != out.c && opt.present())
      throw ModelError("Unexpected depthwise multiplier");
    const Pads ph = padsFor(padding, in.h, out.h, kh, strideH, dilationH);
    const Pads pw = padsFor(padding, in.w, out.w, kw, strideW, dilationW);
    onnx::NodeProto* n =
        node("Conv", {name(op.inputs[0]), initializer("weights", {c, 1, kh, kw}, weights), bias(op, c)},
             resultName(op.outputs[0], activation));
    ints(n, "kernel_shape", {kh, kw});
    ints(n, "strides", {strideH, strideW});
    ints(n, "dilations", {dilationH, dilationW});
    ints(n, "pads", {ph.begin, pw.begin, ph.end, pw.end});
    integer(n, "group", in.c);
    activate(op.outputs[0], activation);
  }

  // MediaPipe's "Convolution2DTransposeBias": weights O, KH, KW, I; its
  // options are three 32-bit integers (padding, stride across, stride down).
  void transposedConvolution(const TfliteOperator& op) {
    const Nhwc in = nhwc(op.inputs.at(0));
    const Nhwc out = nhwc(op.outputs.at(0));
    const std::vector<int>& ws = tensor(op.inputs.at(1)).shape;
    if (ws.size() != 4 || ws[0] != out.c || ws[3] != in.c)
      throw ModelError("Unexpected transposed convolution weights");
    const int o = ws[0], kh = ws[1], kw = ws[2], ic = ws[3];
    int strideW = in.w > 0 ? out.w / in.w : 1;
    int strideH = in.h > 0 ? out.h / in.h : 1;
    if (op.customOptions.size() >= 12) {
      std::int32_t values[3];
      std::memcpy(values, op.customOptions.data(), sizeof values);
      strideW = values[1];
      strideH = values[2];
    }
    if (strideW <= 0 || strideH <= 0) throw ModelError("Unexpected transposed convolution strides");
    // The output is the full transposed convolution cut to the size the file
    // gives, as much off the start as the forward convolution pads there.
    const int totalH = (in.h - 1) * strideH + kh - out.h;
    const int totalW = (in.w - 1) * strideW + kw - out.w;
    if (totalH < 0 || totalW < 0) throw ModelError("Unexpected transposed convolution output size");
    const std::vector<float> source = constant(op.inputs[1]);
    std::vector<float> weights(source.size());
    for (int a = 0; a < o; ++a)
      for (int h = 0; h < kh; ++h)
        for (int w = 0; w < kw; ++w)
          for (int i = 0; i < ic; ++i)
            weights[((static_cast<std::size_t>(i) * o + a) * kh + h) * kw + w] =
                source[((static_cast<std::size_t>(a) * kh + h) * kw + w) * ic + i];
    onnx::NodeProto* n = node(
        "ConvTranspose", {name(op.inputs[0]), initializer("weights", {ic, o, kh, kw}, weights), bias(op, o)},
        name(op.outputs[0]));
    ints(n, "kernel_shape", {kh, kw});
    ints(n, "strides", {strideH, strideW});
    ints(n, "pads", {totalH / 2, totalW / 2, totalH - totalH / 2, totalW - totalW / 2});
  }

  void pool(const TfliteOperator& op, bool average) {
    const Nhwc in = nhwc(op.inputs.at(0));
    const Nhwc out = nhwc(op.outputs.at(0));
    const TfliteOptions& opt = op.options;
    const int fh = opt.intField(option::kPoolFilterH, 1), fw = opt.intField(option::kPoolFilterW, 1);
    const int sh = opt.intField(option::kPoolStrideH, 1), sw = opt.intField(option::kPoolStrideW, 1);
    const int padding = opt.byteField(option::kPoolPadding, kPaddingSame);
    const int activation = opt.byteField(option::kPoolActivation, kActivationNone);
    const std::string result = resultName(op.outputs[0], activation);
    if (fh == in.h && fw == in.w && out.h == 1 && out.w == 1) {
      node(average ? "GlobalAveragePool" : "GlobalMaxPool", {name(op.inputs[0])}, result);
    } else {
      const Pads ph = padsFor(padding, in.h, out.h, fh, sh, 1);
      const Pads pw = padsFor(padding, in.w, out.w, fw, sw, 1);
      onnx::NodeProto* n = node(average ? "AveragePool" : "MaxPool", {name(op.inputs[0])}, result);
      ints(n, "kernel_shape", {fh, fw});
      ints(n, "strides", {sh, sw});
      ints(n, "pads", {ph.begin, pw.begin, ph.end, pw.end});
      if (average) integer(n, "count_include_pad", 0);
    }
    activate(op.outputs[0], activation);
  }

  // An operand of ADD or MUL: an activation, or a constant per channel.
  std::string operand(int index) {
    if (!isConstant(index)) return name(index);
    const std::vector<float> values = constant(index);
    if (values.size() == 1) return initializer("scalar", {1}, values);
    const std::vector<int>& s = tensor(index).shape;
    const bool perChannel = !s.empty() && static_cast<std::size_t>(s.back()) == values.size();
    if (!perChannel) throw ModelError("Unsupported constant operand \"" + tensor(index).name + "\"");
    return initializer("operand", {1, static_cast<std::int64_t>(values.size()), 1, 1}, values);
  }

  void binary(const TfliteOperator& op, const char* type) {
    if (op.inputs.size() != 2) throw ModelError(std::string("Unexpected inputs of ") + type);
    const int activation = op.options.byteField(option::kBinaryActivation, kActivationNone);
    node(type, {operand(op.inputs[0]), operand(op.inputs[1])}, resultName(op.outputs.at(0), activation));
    activate(op.outputs[0], activation);
  }

  void resize(const TfliteOperator& op) {
    const Nhwc in = nhwc(op.inputs.at(0));
    const Nhwc out = nhwc(op.outputs.at(0));
    if (in.h <= 0 || in.w <= 0) throw ModelError("Unexpected resize input");
    const bool alignCorners = op.options.byteField(option::kResizeAlignCorners, 0) != 0;
    const bool halfPixel = op.options.byteField(option::kResizeHalfPixel, 0) != 0;
    const std::string roi = initializer("roi", {0}, {});
    const std::string scales = initializer(
        "scales", {4},
        {1.0f, 1.0f, static_cast<float>(out.h) / static_cast<float>(in.h), static_cast<float>(out.w) / in.w});
    onnx::NodeProto* n = node("Resize", {name(op.inputs[0]), roi, scales}, name(op.outputs[0]));
    text(n, "mode", "linear");
    text(n, "coordinate_transformation_mode",
         alignCorners ? "align_corners"
         : halfPixel  ? "half_pixel"
                      : "asymmetric");
  }

  void convert(const TfliteOperator& op) {
    using namespace tflite_op;
    if (op.outputs.empty()) throw ModelError("An operator has no output");
    switch (op.code) {
      case kDequantize:
        if (!isConstant(op.inputs.at(0))) throw ModelError("Only constant weights can be dequantized");
        folded_[op.outputs[0]] = constant(op.inputs[0]);
        return;
      case kConv2d:
        return convolution(op);
      case kDepthwiseConv2d:
        return depthwiseConvolution(op);
      case kAveragePool2d:
        return pool(op, true);
      case kMaxPool2d:
        return pool(op, false);
      case kAdd:
        return binary(op, "Add");
      case kMul:
        return binary(op, "Mul");
      case kLogistic:
        node("Sigmoid", {name(op.inputs.at(0))}, name(op.outputs[0]));
        return;
      case kRelu:
        node("Relu", {name(op.inputs.at(0))}, name(op.outputs[0]));
        return;
      case kTanh:
        node("Tanh", {name(op.inputs.at(0))}, name(op.outputs[0]));
        return;
      case kHardSwish:
        node("HardSwish", {name(op.inputs.at(0))}, name(op.outputs[0]));
        return;
      case kRelu6:
        node("Clip", {name(op.inputs.at(0)), initializer("min", {}, {0.0f}), initializer("max", {}, {6.0f})},
             name(op.outputs[0]));
        return;
      case kResizeBilinear:
        return resize(op);
      case kCustom:
        if (op.customCode == "Convolution2DTransposeBias") return transposedConvolution(op);
        throw ModelError("Unsupported custom operator \"" + op.customCode + "\"");
      default:
        throw ModelError("Unsupported operator " + std::to_string(op.code));
    }
  }

  const TfliteModel& model_;
  onnx::GraphProto* graph_ = nullptr;
  std::map<int, std::vector<float>> folded_;  // constants made by DEQUANTIZE
  int counter_ = 0;
};

}  // namespace

OnnxModel convertToOnnx(const TfliteModel& model) {
  return Converter(model).run();
}

}  // namespace korvane::filters
