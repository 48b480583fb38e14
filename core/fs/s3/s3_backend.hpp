// The S3 entry of the connector's backend list: S3Fs::connect from the resolved arguments (its signed
// request for the list of buckets proves the keys before the connection counts as made).
#pragma once

#include "core/fs/connect_args.hpp"

namespace zav::s3 {

BackendFactory<S3ConnectArgs> s3_backend_factory();

}  // namespace zav::s3
