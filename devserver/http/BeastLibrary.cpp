// The HTTP and network libraries' own code, compiled once here instead of in every file that
// uses them (the http library builds with their separate-compilation switches).
#include <boost/asio/impl/src.hpp>
#include <boost/asio/ssl/impl/src.hpp>
#include <boost/beast/src.hpp>
