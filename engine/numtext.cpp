// The number texts are being written.
