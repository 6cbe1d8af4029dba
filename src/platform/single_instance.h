#pragma once

#include <string>
#include <vector>

// One client per user. The first start claims the place and takes the
// requests of later starts; a later start hands its request (one line) to
// the first and ends.
class ISingleInstance {
 public:
  enum class EClaim {
    First,       // this start holds the place now
    HandedOver,  // the running client confirmed the request
    NotTaken,    // a client holds the place but did not take the request
  };

  virtual ~ISingleInstance() = default;

  // Holds the place when nobody does; otherwise offers strRequest, a line
  // that ends with '\n', to the client that holds it.
  virtual EClaim Claim(const std::string& strRequest) = 0;
  // In the first: a descriptor that poll() finds readable while requests
  // may be waiting; -1 when none can come.
  virtual int RequestsDescriptor() const = 0;
  // The requests that have come in whole, each without its line break; never
  // waits.
  virtual std::vector<std::string> TakeRequests() = 0;
  // Gives the place up, so that a new start is the first while this process
  // still finishes its work.
  virtual void Release() = 0;
};
