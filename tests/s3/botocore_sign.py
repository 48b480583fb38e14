"""Signs the requests listed in a file with botocore's S3 signer, for the signer's cross-check.

Each input line: method, URL, payload hash, then pairs of x-amz- header names and values, all
tab-separated. Prints one Authorization header per line, in the same order. The clock is fixed at
2024-03-04 05:06:07 UTC and the keys are the S3 documentation's examples.
"""
import datetime
import sys
from unittest import mock

import botocore.auth
import botocore.awsrequest
import botocore.credentials

KEY = "AKIAIOSFODNN7EXAMPLE"
SECRET = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"
WHEN = datetime.datetime(2024, 3, 4, 5, 6, 7)


class FixedPayload(botocore.auth.S3SigV4Auth):
    """The S3 signer, with the payload hash the request states (the body is never hashed)."""

    def __init__(self, credentials, payload_hash):
        super().__init__(credentials, "s3", "us-east-1")
        self._payload_hash = payload_hash

    def payload(self, request):
        return self._payload_hash


def main(path):
    credentials = botocore.credentials.Credentials(KEY, SECRET)
    with open(path, encoding="utf-8") as lines, mock.patch(
        "botocore.auth.get_current_datetime", return_value=WHEN
    ):
        for line in lines:
            fields = line.rstrip("\n").split("\t")
            method, url, payload_hash = fields[:3]
            headers = dict(zip(fields[3::2], fields[4::2]))
            request = botocore.awsrequest.AWSRequest(method=method, url=url, headers=headers)
            FixedPayload(credentials, payload_hash).add_auth(request)
            print(request.headers["Authorization"])


if __name__ == "__main__":
    main(sys.argv[1])
