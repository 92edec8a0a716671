namespace zqsim { int placeholder = 0; }
