#pragma once

// The instance's reader of a multipart/form-data body: the parts in order,
// each with the name and file name of its Content-Disposition field. The body
// is read from the listener's buffer piece by piece, which gives its memory
// back as it goes, so that a form is never held twice in full.

#include <string>
#include <string_view>
#include <vector>

#include "instance/http/request_buffer.hpp"
#include "platform/error.hpp"

namespace zolvi::instance {

// One part of a multipart form as the reader hands it over: the name and file
// name still carry the backslash escapes of their quoted form.
struct FormPart {
  std::string name;
  std::string filename;  // empty for a plain field
  std::string content;
};

// Whether a Content-Type is "multipart/form-data", in any capitalisation.
bool isMultipartForm(std::string_view contentType);

// Reads the whole body, which it empties, into the parts of the form that
// `contentType` gives the boundary of (quoted or not). An error when the body
// is no such form: no boundary, no opening delimiter, a part without a
// readable head or a form-data Content-Disposition with a name, or no closing
// delimiter.
platform::Result<std::vector<FormPart>> readMultipartForm(std::string_view contentType,
                                                          RequestBuffer& body);

}  // namespace zolvi::instance
