/*
** qvl diagram: the ER picture of one schema, in the format the output
** file's extension names, or as SVG on standard output.
*/
#include "cli/schemas.h"
#include "diagram/diagram.h"

// Checks all arguments before reading the schema, then renders the picture in memory before
// opening the output, so a failed rendering leaves no output begun.
int qvl_diagram(const Args &args) {
  std::string schema, output;
  for (size_t i = 0; i < args.size(); i++) {
    if (args[i] == "-o") {
      if (!qvl_option_value(args, i, output)) return QVL_USAGE;
    } else if (schema.empty()) {
      schema = args[i];
    } else {
      return qvl_usage("unexpected argument '" + args[i] + "'");
    }
  }
  if (schema.empty()) return qvl_usage("diagram needs a schema: a number, a .sch or a .scd file");
  DiagramFormat format = DiagramFormat::SVG;
  // Without -o, or with "-", the test stops early and the format stays SVG.
  if (!output.empty() && output != "-" && !diagram_format_of(output, format))
    return qvl_usage("cannot tell the format of '" + output + "': name it .svg, .png or .dot");

  std::vector<Model> models;
  // QVL_OK is 0, so any other status returns before models[0] is used.
  if (int status = qvl_read_schemas({schema}, models)) return status;
  std::string picture, error;
  if (!diagram_render(models[0], format, picture, error)) {
    qvl_say(schema + ": " + error);
    return QVL_FAILED;
  }
  QvlOutput out(output, false);
  if (!out.file()) return QVL_FAILED;
  // Written by size, not as a C string, because PNG data can hold zero bytes.
  fwrite(picture.data(), 1, picture.size(), out.file());
  return out.finish() ? QVL_OK : QVL_FAILED;
}
